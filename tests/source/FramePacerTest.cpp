#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/FramePacer.h"

namespace {

// Frames arriving at the given times (10 frames/s: one slot per 0.1 s) make the output read as
// the index of the frame shown in each slot, one character per slot.
struct PaceCase {
    const char* name;
    double end;
    std::vector<double> arrivals;
    double lastDuration;
    std::string shown;
};

void PrintTo(const PaceCase& c, std::ostream* out) {
    *out << c.name;
}

std::string pace(const PaceCase& c) {
    FramePacer pacer(10.0, c.end);
    std::string shown;
    char held = '?';
    for (std::size_t i = 0; i < c.arrivals.size(); ++i) {
        const char arriving = static_cast<char>('0' + i);
        const FramePacer::Step step = pacer.arrive(c.arrivals[i]);
        shown.append(static_cast<std::size_t>(step.heldCopies), held);
        if (step.ended) break;
        shown.append(static_cast<std::size_t>(step.newCopies), arriving);
        held = arriving;
    }
    shown.append(static_cast<std::size_t>(pacer.finish(c.lastDuration)), held);
    EXPECT_EQ(pacer.delivered(), static_cast<int64_t>(shown.size()));
    return shown;
}

class Pacing : public testing::TestWithParam<PaceCase> {};

TEST_P(Pacing, ShowsTheNearestFrameInEverySlot) {
    EXPECT_EQ(pace(GetParam()), GetParam().shown);
}

constexpr double open = FramePacer::noEnd;

INSTANTIATE_TEST_SUITE_P(
    Frames, Pacing,
    testing::Values(
        PaceCase{"regular", open, {0.0, 0.1, 0.2}, 0.1, "012"},
        PaceCase{"jitterWithinHalfASlot", open, {0.0, 0.13, 0.18, 0.32}, 0.1, "0123"},
        // Two frames nearest to the same slot: the later one is shown, the other dropped.
        PaceCase{"crowdedSlotDropsOne", open, {0.0, 0.1, 0.12, 0.2}, 0.1, "023"},
        PaceCase{"holeRepeatsTheLastFrame", open, {0.0, 0.1, 0.5}, 0.1, "011112"},
        // The first frame also stands for the slots before it.
        PaceCase{"lateFirstFrame", open, {0.3, 0.4}, 0.1, "00001"},
        // Decoded from the keyframe before the range start: those frames are only held.
        PaceCase{"framesBeforeTheStart", open, {-0.3, -0.2, -0.04, 0.1}, 0.1, "23"},
        PaceCase{"lastFrameLastsItsDuration", open, {0.0}, 0.3, "000"},
        PaceCase{"unknownDurationIsOneSlot", open, {0.0, 0.1}, 0.0, "01"},
        PaceCase{"endCutsToTheFrame", 0.3, {0.0, 0.1, 0.2, 0.3, 0.4}, 0.1, "012"},
        PaceCase{"endInsideAHole", 0.4, {0.0, 0.1, 0.7}, 0.1, "0111"},
        PaceCase{"endLongerThanTheStream", 1.0, {0.0, 0.1}, 0.1, "01"},
        // Clocks that jump by minutes are followed on from the frame before.
        PaceCase{"clockLeapsAhead", open, {0.0, 0.1, 3600.0, 3600.1}, 0.1, "0123"},
        PaceCase{"clockLeapsBack", open, {0.0, 0.1, -50.0, -49.9}, 0.1, "0123"},
        PaceCase{"everythingBeforeTheStart", open, {-0.5, -0.4}, 0.1, ""},
        PaceCase{"startPastTheEnd", 0.3, {0.5}, 0.1, ""}),
    [](const testing::TestParamInfo<PaceCase>& info) { return std::string(info.param.name); });

TEST(FramePacer, NothingArrivesNothingShown) {
    FramePacer pacer(25.0);
    EXPECT_EQ(pacer.finish(0.04), 0);
    EXPECT_EQ(pacer.delivered(), 0);
}

TEST(FramePacer, CountMatchesTheRangeAtFractionalRates) {
    // 29.97 frames/s from a source at exact 1/29.97 s steps, cut at 10 s.
    const double rate = 30000.0 / 1001.0;
    FramePacer pacer(rate, 10.0);
    int64_t shown = 0;
    for (int n = 0; n < 400 && !pacer.ended(); ++n) {
        const FramePacer::Step step = pacer.arrive(n / rate);
        shown += step.heldCopies + step.newCopies;
    }
    shown += pacer.finish(1.0 / rate);
    EXPECT_EQ(shown, 300);
}

}  // namespace
