#include <gtest/gtest.h>

#include <vector>

#include "encode/FrameRateThinner.h"

namespace {

std::vector<int> keptFrames(double source, double target, int frames) {
    FrameRateThinner thinner(source, target);
    std::vector<int> kept;
    for (int frame = 1; frame <= frames; ++frame) {
        if (thinner.due()) {
            thinner.count();
            kept.push_back(frame);
        }
    }
    return kept;
}

TEST(FrameRateThinnerTest, KeepsTheReferenceFrames) {
    // The running sum's rounding drops frame 10 (3.9999... truncates to 3).
    EXPECT_EQ(keptFrames(25.0, 10.0, 25),
              (std::vector<int>{1, 3, 5, 8, 11, 13, 15, 18, 20, 23, 25}));
    EXPECT_EQ(keptFrames(25.0, 0.0, 5), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(keptFrames(30.0, 15.0, 6), (std::vector<int>{1, 2, 4, 6}));
    // About n x target / source + 1 over n frames.
    EXPECT_NEAR(static_cast<double>(keptFrames(29.97, 12.0, 2997).size()), 1201.0, 1.0);
}

TEST(FrameRateThinnerTest, AnUncountedFrameIsReplacedByTheNext) {
    FrameRateThinner thinner(25.0, 12.5);
    ASSERT_TRUE(thinner.due());  // frame 1
    thinner.count();
    ASSERT_TRUE(thinner.due());  // frame 2, which the caller could not use
    EXPECT_TRUE(thinner.due());  // so frame 3 is due in its place
    thinner.count();
    EXPECT_EQ(thinner.encodedFrames(), 2u);
}

}  // namespace
