#include <gtest/gtest.h>

#include "thumbnail/AcfThumbnail.h"

namespace {

// Audio entries (serial 0) come between the video keyframes (serial 1); times in milliseconds.
TEST(AcfThumbnail, StartsReadingAtTheLastVideoKeyframeNotAfterTheTarget) {
    const std::vector<SeekEntry> entries = {
        {100, 0, 0, 0},        {200, 1, 0, 0},      {300, 0, 44100, 1000},  {400, 1, 64, 2560},
        {500, 0, 88200, 2600}, {600, 1, 128, 5120}, {700, 0, 132300, 6000},
    };
    struct Case {
        int64_t target;
        int64_t expectedOffset;  // -1: none
    };
    const Case cases[] = {
        {0, 200},                  // the first picture
        {1000, 200},               // a later keyframe may share the first one's page
        {2559, 200}, {2560, 400},  // exactly on a keyframe
        {4000, 400}, {9000, 600},  // past the last entry: the last one
    };
    for (const Case& c : cases) {
        const auto entry = AcfThumbnail::startingEntry(entries, 1, c.target);
        ASSERT_TRUE(entry) << c.target;
        EXPECT_EQ(entry->offset, c.expectedOffset) << c.target;
    }
    // Only audio entries, or none: nothing to start from.
    EXPECT_FALSE(AcfThumbnail::startingEntry({{100, 0, 0, 0}, {300, 0, 44100, 1000}}, 1, 500));
    EXPECT_FALSE(AcfThumbnail::startingEntry({}, 1, 0));
    // The video stream is the one the caller names, whatever its number.
    EXPECT_EQ(AcfThumbnail::startingEntry(entries, 0, 2000)->offset, 300);
}

}  // namespace
