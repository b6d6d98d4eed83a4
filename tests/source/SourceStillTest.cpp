/*
 * Grabs single stills from clips and checks their size, which moment they show, and that an empty
 * picture comes back when there is none to give. Brightness identifies the frame, because the ramp
 * clip gets lighter with each one.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "source/SourceStill.h"
#include "tests/support/SourceClips.h"
#include "tests/support/TempDir.h"

namespace {

double meanOf(const RgbPicture& picture) {
    double sum = 0.0;
    for (const uint8_t value : picture.pixels) sum += value;
    // An empty picture gives 0 instead of a division by zero.
    return picture.pixels.empty() ? 0.0 : sum / static_cast<double>(picture.pixels.size());
}

TEST(SourceStill, FitsTheSourcesShapeIntoTheBox) {
    struct Case {
        const char* name;
        std::string path;
        int32_t maxWidth, maxHeight;
        int32_t width, height;
    };
    // At 4:3, a 160 x 90 box is limited by its height, 90 * 4 / 3 = 120 wide; a 100 x 500 box by
    // its width, 100 * 3 / 4 = 75 high.
    const Case cases[] = {
        {"4:3", clips::avi(), 160, 90, 120, 90},
        {"4:3 in a tall box", clips::avi(), 100, 500, 100, 75},
        {"odd size", clips::oddMp4(), 321, 241, 321, 241},
        // 352 × 288 stored, shown 16:9 by its wide pixels.
        {"wide pixels", clips::widePixels(), 160, 120, 160, 90},
    };
    for (const Case& c : cases) {
        const RgbPicture picture = SourceStill::grab(c.path, c.maxWidth, c.maxHeight);
        EXPECT_EQ(picture.width, c.width) << c.name;
        EXPECT_EQ(picture.height, c.height) << c.name;
        EXPECT_EQ(picture.pixels.size(), static_cast<std::size_t>(c.width) * c.height * 3)
            << c.name;
    }
}

// The ramp's frame N has luma 4N: 6 s at 10 frames/s, so a tenth in is frame 6, luma 24, which
// full-range RGB shows as about 9; the first frame would be 0, the keyframe after it 69.
TEST(SourceStill, ShowsAPictureFromATenthIn) {
    const RgbPicture picture = SourceStill::grab(clips::ramp(), 64, 64);
    ASSERT_FALSE(picture.empty());
    // One frame changes the mean by 4 * 255 / 219, about 4.7, so a tolerance of 3 excludes even
    // the neighbouring frames.
    EXPECT_NEAR(meanOf(picture), (24 - 16) * 255.0 / 219, 3.0);
}

TEST(SourceStill, GivesNothingForASourceWithoutPictures) {
    TempDir folder;
    const std::string cases[] = {clips::textFile(), clips::audioOnly(), clips::unknownVideo(),
                                 folder.file("missing.avi"), folder.path()};
    for (const std::string& path : cases) {
        EXPECT_TRUE(SourceStill::grab(path, 64, 64).empty()) << path;
    }
}

TEST(SourceStill, GivesNothingOnceCancelled) {
    // Set before the call, so the outcome does not depend on timing.
    const std::atomic<bool> cancel{true};
    EXPECT_TRUE(SourceStill::grab(clips::avi(), 64, 64, &cancel).empty());
}

}  // namespace
