/*
 * Feeds timed chunks of sound to a SampleAligner and checks how much silence goes before each one,
 * how much of its front is dropped and how much is kept. Each table case uses a fresh aligner,
 * because a chunk's placing depends on what was delivered before it. The last test follows the end
 * flag across successive arrivals.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "source/SampleAligner.h"

namespace {

// At 100 samples/s one sample is 0.01 s; sound within 10 samples of where it is expected counts
// as continuous.
struct Chunk {
    double seconds;
    int64_t count;
};

// What one arrival leads to, in samples. The equality lets whole lists be compared, and the stream
// operator makes a mismatch readable.
struct Placed {
    int64_t silence;
    int64_t skip;
    int64_t take;
    bool operator==(const Placed& other) const {
        return silence == other.silence && skip == other.skip && take == other.take;
    }
};

std::ostream& operator<<(std::ostream& out, const Placed& p) {
    return out << "{silence " << p.silence << ", skip " << p.skip << ", take " << p.take << "}";
}

struct AlignCase {
    const char* name;
    double end;
    std::vector<Chunk> chunks;
    std::vector<Placed> placed;
    int64_t total;
};

void PrintTo(const AlignCase& c, std::ostream* out) {
    *out << c.name;
}

class Aligning : public testing::TestWithParam<AlignCase> {};

TEST_P(Aligning, PlacesEveryChunkOnTheSampleGrid) {
    const AlignCase& c = GetParam();
    SampleAligner aligner(100, c.end);
    std::vector<Placed> placed;
    for (const Chunk& chunk : c.chunks) {
        const SampleAligner::Step step = aligner.arrive(chunk.seconds, chunk.count);
        placed.push_back({step.silence, step.skip, step.take});
    }
    EXPECT_EQ(placed, c.placed);
    // Silence counts as delivered: in the hole case, 50 + 30 + 50 = 130.
    EXPECT_EQ(aligner.delivered(), c.total);
}

constexpr double open = SampleAligner::noEnd;
// Not a number stands for a chunk without a timestamp.
const double none = std::nan("");

// In the overlap case 50 samples are out when a chunk arrives for 0.2 s, which is sample 20. Its
// first 50 - 20 = 30 samples are skipped and the other 20 taken, 70 in total. A chunk at 0.55 s is
// only 5 samples off, so it follows on unchanged.
INSTANTIATE_TEST_SUITE_P(
    Chunks, Aligning,
    testing::Values(
        AlignCase{"continuous", open, {{0.0, 50}, {0.5, 50}}, {{0, 0, 50}, {0, 0, 50}}, 100},
        AlignCase{"jitterIsIgnored", open, {{0.0, 50}, {0.55, 50}}, {{0, 0, 50}, {0, 0, 50}}, 100},
        AlignCase{"holeIsFilledWithSilence",
                  open,
                  {{0.0, 50}, {0.8, 50}},
                  {{0, 0, 50}, {30, 0, 50}},
                  130},
        AlignCase{"overlapIsSkipped", open, {{0.0, 50}, {0.2, 50}}, {{0, 0, 50}, {0, 30, 20}}, 70},
        // Decoded from before the range start: cut to the sample.
        AlignCase{"startInsideAChunk",
                  open,
                  {{-0.8, 50}, {-0.3, 50}, {0.2, 50}},
                  {{0, 50, 0}, {0, 30, 20}, {0, 0, 50}},
                  70},
        AlignCase{"soundStartsLate", open, {{0.2, 50}}, {{20, 0, 50}}, 70},
        AlignCase{"endCutsToTheSample", 0.7, {{0.0, 50}, {0.5, 50}}, {{0, 0, 50}, {0, 0, 20}}, 70},
        AlignCase{"nothingAfterTheEnd", 0.5, {{0.0, 50}, {0.5, 50}}, {{0, 0, 50}, {0, 0, 0}}, 50},
        AlignCase{
            "silenceStopsAtTheEnd", 0.7, {{0.0, 50}, {2.0, 50}}, {{0, 0, 50}, {20, 0, 0}}, 70},
        AlignCase{
            "noTimestampFollowsOn", open, {{0.0, 50}, {none, 50}}, {{0, 0, 50}, {0, 0, 50}}, 100},
        AlignCase{
            "startPastTheSound", open, {{-2.0, 50}, {-1.5, 50}}, {{0, 50, 0}, {0, 50, 0}}, 0}),
    [](const testing::TestParamInfo<AlignCase>& info) { return std::string(info.param.name); });

TEST(SampleAligner, ReportsTheEnd) {
    SampleAligner aligner(100, 0.5);
    EXPECT_FALSE(aligner.arrive(0.0, 40).ended);
    // The end at 0.5 s is sample 50, so only 10 of these 40 samples fit and the end is reached
    // within the chunk.
    EXPECT_TRUE(aligner.arrive(0.4, 40).ended);
    EXPECT_TRUE(aligner.ended());
    EXPECT_EQ(aligner.arrive(0.8, 40).take, 0);
}

}  // namespace
