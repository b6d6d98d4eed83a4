// Sources whose sound and picture do not run side by side: one ends long before the other,
// starts late, or is stored far from the other in the file. The job must not wait for the track
// that has nothing to say: progress rises all along, and the file holds both tracks whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "container/ContainerReader.h"
#include "container/ContainerWriter.h"
#include "job/JobSetup.h"
#include "job/ValidatedJob.h"
#include "source/SourceMediaInfo.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/SourceClips.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;

struct TrackCase {
    const char* name;
    std::function<std::string()> clip;
    double videoSeconds;  // what the encoded tracks last
    double soundSeconds;
};

void PrintTo(const TrackCase& c, std::ostream* out) {
    *out << c.name;
}

std::string summary(const std::vector<int32_t>& values) {
    std::ostringstream text;
    for (int32_t value : values) text << value << ' ';
    return text.str();
}

class TrackLengths : public testing::TestWithParam<TrackCase> {};

TEST_P(TrackLengths, ProgressRisesThroughTheJobAndBothTracksAreWhole) {
    const TrackCase& c = GetParam();
    const std::string source = c.clip();
    TempDir dir;
    const std::string output = dir.file("tracks.acf");
    auto probe = std::make_shared<SourceMediaInfo>(source);
    ASSERT_TRUE(probe->isProbed()) << probe->failureReason();
    // One worker: the video's chunks are then joined one at a time, in order, so the steps of
    // progress come from how the tracks are read, not from which chunk happened to finish first
    // (with several workers a slow first chunk lets the next ones be joined with it at once).
    JobSetup setup;
    setup.setThreads(1);
    std::unique_ptr<ContainerWriter> writer = setup.SetUpEncodingJob(
        ValidatedJob(source, output, {true, false, false}, JobTimes{}, probe));

    std::vector<int32_t> seen;
    auto job = std::async(std::launch::async, [&] { return writer->writeFile(); });
    while (job.wait_for(10ms) != std::future_status::ready) {
        seen.push_back(writer->overallProgress());
    }
    ASSERT_EQ(job.get(), ContainerWriter::Result::Finished) << writer->lastError();
    // A job stuck near its start reads a few percent until the end and then jumps.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](int32_t p) { return p >= 25 && p <= 75; }))
        << summary(seen);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << summary(seen);

    ContainerReader reader;
    ASSERT_TRUE(reader.open(output)) << reader.error();
    const std::string body = dir.file("body.ogg");
    {
        std::ofstream out(body, std::ios::binary);
        ASSERT_TRUE(reader.readBody(0, [&](const uint8_t* data, std::size_t size) {
            out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
            return true;
        }));
    }
    const MediaProbe decoded = MediaProbe::of(body);
    ASSERT_TRUE(decoded.valid);
    EXPECT_EQ(decoded.decodeMessages, "");
    EXPECT_NEAR(decoded.videoDuration, c.videoSeconds, 0.5);
    EXPECT_NEAR(decoded.audioDuration, c.soundSeconds, 0.5);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, TrackLengths,
    testing::Values(
        TrackCase{"fullLength", [] { return clips::unevenTracks(30, 30); }, 30, 30},
        TrackCase{"soundMuchShorter", [] { return clips::unevenTracks(30, 2); }, 30, 2},
        TrackCase{"videoMuchShorter", [] { return clips::unevenTracks(2, 30); }, 2, 30},
        // The sound is silence until it starts.
        TrackCase{"soundStartsLate", [] { return clips::unevenTracks(30, 15, 15); }, 30, 30},
        TrackCase{"badlyInterleavedAvi", [] { return clips::looselyInterleavedAvi(15); }, 30, 30}),
    [](const testing::TestParamInfo<TrackCase>& info) { return std::string(info.param.name); });

}  // namespace
