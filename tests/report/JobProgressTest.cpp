#include <gtest/gtest.h>

#include "report/ClockTime.h"
#include "report/JobProgress.h"

namespace {

TEST(JobProgress, ElapsedRestartsPerStreamWhileTotalCountsFromTheJobStart) {
    JobProgress progress(1000);
    auto display = progress.update(0, 0, 3, 0, 1000);
    EXPECT_EQ(display.status, "Stream 1 of 3: Done 0 %");
    EXPECT_EQ(display.remaining, 0);  // nothing to estimate from yet

    display = progress.update(50, 0, 3, 45, 1090);
    EXPECT_EQ(display.elapsed, 90);
    EXPECT_EQ(display.total, 90);

    // The second stream is first shown 150 s after the job start, then 40 s later at 30 %.
    progress.update(0, 1, 3, 50, 1150);
    display = progress.update(30, 1, 3, 60, 1190);
    EXPECT_EQ(display.status, "Stream 2 of 3: Done 30 %");
    EXPECT_EQ(FormatClockTime(display.elapsed), "00:00:40");
    EXPECT_EQ(FormatClockTime(display.total), "00:03:10");
}

// The profiles encode side by side: a stream on show at 30 % may belong to a job that is nearly
// done, so the estimate follows the whole job.
TEST(JobProgress, RemainingTimeFollowsTheWholeJob) {
    const struct {
        int32_t streamPercent;
        int32_t jobPercent;
        int64_t secondsSinceStart;
        int32_t remaining;
    } cases[] = {
        {30, 0, 10, 0},    // nothing to estimate from yet
        {30, 25, 10, 30},  // 10 s for a quarter: 30 s to go
        {30, 90, 90, 10},  // the stream on show lags; the job does not
        {100, 100, 50, 0},
    };
    for (const auto& c : cases) {
        JobProgress progress(1000);
        EXPECT_EQ(progress.update(c.streamPercent, 0, 3, c.jobPercent, 1000 + c.secondsSinceStart)
                      .remaining,
                  c.remaining)
            << c.jobPercent;
    }
}

TEST(JobProgress, StreamNumberNeverPassesTheCount) {
    JobProgress progress(0);
    EXPECT_EQ(progress.update(100, 3, 3, 100, 5).status, "Stream 3 of 3: Done 100 %");
}

TEST(JobProgress, ANewJobStartsItsFirstStreamFromZero) {
    JobProgress first(0);
    first.update(100, 0, 1, 100, 60);
    JobProgress second(100);
    EXPECT_EQ(second.update(0, 0, 1, 0, 100).elapsed, 0);
}

}  // namespace
