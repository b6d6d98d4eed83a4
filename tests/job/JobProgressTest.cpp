/*
 * Feeds percentages and clock readings in seconds to the progress display and checks its status
 * text and times. The clock is passed in, so no test waits.
 */
#include <gtest/gtest.h>

#include "job/ClockTime.h"
#include "job/JobProgress.h"

namespace {

TEST(JobProgress, ElapsedRestartsPerStreamWhileTotalCountsFromTheJobStart) {
    JobProgress progress(1000);
    auto display = progress.update(0, 0, 3, 1000);
    EXPECT_EQ(display.status, "Stream 1 of 3: Done 0 %");
    EXPECT_EQ(display.remaining, 0);  // nothing to estimate from yet

    display = progress.update(50, 0, 3, 1090);
    EXPECT_EQ(display.elapsed, 90);
    EXPECT_EQ(display.total, 90);
    EXPECT_EQ(display.remaining, 90);

    // The second stream is first shown 150 s after the job start, then 40 s later at 30 %.
    progress.update(0, 1, 3, 1150);
    // The stream took 40 s for 30 %, so the other 70 % need 40 * 70 / 30 = 93 s, or 00:01:33. The
    // total is 1190 - 1000 = 190 s.
    display = progress.update(30, 1, 3, 1190);
    EXPECT_EQ(display.status, "Stream 2 of 3: Done 30 %");
    EXPECT_EQ(FormatClockTime(display.elapsed), "00:00:40");
    EXPECT_EQ(FormatClockTime(display.remaining), "00:01:33");
    EXPECT_EQ(FormatClockTime(display.total), "00:03:10");
}

TEST(JobProgress, StreamNumberNeverPassesTheCount) {
    // Index 3 is past the last stream and would read as "Stream 4 of 3".
    JobProgress progress(0);
    EXPECT_EQ(progress.update(100, 3, 3, 5).status, "Stream 3 of 3: Done 100 %");
}

TEST(JobProgress, ANewJobStartsItsFirstStreamFromZero) {
    JobProgress first(0);
    first.update(100, 0, 1, 60);
    JobProgress second(100);
    EXPECT_EQ(second.update(0, 0, 1, 100).elapsed, 0);
}

}  // namespace
