#include <gtest/gtest.h>

#include <memory>
#include <variant>

#include "job/JobGeometry.h"
#include "job/JobInputValidator.h"
#include "job/ValidatedJob.h"
#include "source/SourceMediaInfo.h"
#include "tests/support/TempDir.h"

namespace {

// A probe that found a picture of the given size, and nothing else.
class ProbeOf : public SourceMediaInfo {
public:
    ProbeOf(int32_t width, int32_t height) {
        width_ = width;
        height_ = height;
    }
};

// The checks hand on what they checked as numbers, with the probe they were given.
TEST(ValidatedJob, CarriesTheTimesAsNumbersAndTheProbe) {
    TempDir dir;
    writeFile(dir.file("source.avi"), "checked by its probe, not here");
    const struct {
        const char* start;
        const char* end;
        double startSeconds, endSeconds;
    } cases[] = {{"0042", "50", 42.0, 50.0}, {"", "", 0.0, 0.0}, {"10", "0", 10.0, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + ".." + c.end);
        JobSettings settings;
        settings.sourcePath = dir.file("source.avi");
        settings.outputPath = dir.file("out.acf");
        settings.profiles = {false, true, true};
        settings.startTimeText = c.start;
        settings.endTimeText = c.end;
        const auto probe = std::make_shared<const ProbeOf>(640, 480);
        auto checked = JobInputValidator(settings).validate(probe);
        ASSERT_TRUE(checked) << checked.error().message;
        const ValidatedJob& job = *checked;
        EXPECT_EQ(job.times().startSeconds, c.startSeconds);
        EXPECT_EQ(job.times().endSeconds, c.endSeconds);
        EXPECT_EQ(&job.source(), probe.get());
        EXPECT_EQ(job.profileCount(), 2);
        EXPECT_EQ(job.outputPath(), settings.outputPath);
        EXPECT_EQ(job.geometry().largestPicture(job.profiles()).height, 336);
    }
}

// What the sinks receive from a source of each shape: the even picture the decoder delivers,
// cropped to whole 16-pixel blocks, and the largest output picture of the chosen profiles.
TEST(JobGeometry, CropsTheDeliveredPictureAndSizesEachProfile) {
    const struct {
        int32_t width, height;
        int32_t cropBottom, cropLeft;
        int32_t modem, lofi, hifi;  // output heights
    } cases[] = {
        {720, 576, 0, 0, 192, 256, 352},
        {1920, 1080, 8, 0, 144, 192, 256},
        {320, 180, 12, 0, 128, 176, 240},
        // The odd last column and row are not delivered.
        {321, 241, 0, 0, 192, 240, 336},
        // A width between 16-pixel blocks is cropped at the left instead of padded.
        {330, 240, 0, 6, 176, 240, 320},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const JobGeometry geometry(c.width, c.height);
        EXPECT_EQ(geometry.deliveredPicture().width, c.width & ~1);
        EXPECT_EQ(geometry.deliveredPicture().height, c.height & ~1);
        EXPECT_EQ(geometry.cropBottom(), c.cropBottom);
        EXPECT_EQ(geometry.cropLeft(), c.cropLeft);
        const int32_t heights[] = {c.modem, c.lofi, c.hifi};
        const int32_t widths[] = {240, 320, 432};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(geometry.outputPicture(i).width, widths[i]);
            EXPECT_EQ(geometry.outputPicture(i).height, heights[i]);
        }
        const PictureSize modemOnly = geometry.largestPicture({true, false, false});
        EXPECT_EQ(modemOnly.width, 240);
        EXPECT_EQ(modemOnly.height, c.modem);
        const PictureSize all = geometry.largestPicture({true, true, true});
        EXPECT_EQ(all.width, 432);
        EXPECT_EQ(all.height, c.hifi);
    }
}

}  // namespace
