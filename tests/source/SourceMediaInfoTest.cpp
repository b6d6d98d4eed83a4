#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "source/MediaDetector.h"
#include "source/SourceMediaInfo.h"
#include "tests/support/DiagnosticsCapture.h"
#include "tests/support/SourceClips.h"
#include "tests/support/TempDir.h"

namespace {

struct ProbeCase {
    const char* name;
    std::function<std::string()> clip;
    bool video;
    int32_t width;
    int32_t height;
    double frameRate;
    bool audio;
    int32_t channels;
    int32_t sampleRate;
    double duration;
};

void PrintTo(const ProbeCase& c, std::ostream* out) {
    *out << c.name;
}

class ProbeTable : public testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeTable, ReportsWhatTheLayerDelivers) {
    const ProbeCase& c = GetParam();
    SourceMediaInfo info(c.clip());
    ASSERT_TRUE(info.isProbed());
    EXPECT_TRUE(info.rendersCompletely());
    EXPECT_FALSE(info.isVideoNotRendered());
    EXPECT_FALSE(info.isAudioNotRendered());
    EXPECT_EQ(info.failureReason(), "");
    EXPECT_EQ(info.hasVideo(), c.video);
    EXPECT_EQ(info.getWidth(), c.width);
    EXPECT_EQ(info.getHeight(), c.height);
    EXPECT_NEAR(info.getFrameRate(), c.frameRate, 0.01);
    EXPECT_EQ(info.hasAudio(), c.audio);
    EXPECT_EQ(info.getChannels(), c.channels);
    EXPECT_EQ(info.getSampleRate(), c.sampleRate);
    EXPECT_NEAR(info.getDuration(), c.duration, 0.1);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ProbeTable,
    testing::Values(
        ProbeCase{"avi", clips::avi, true, 320, 240, 25.0, true, 2, 44100, 2.0},
        ProbeCase{"mp4", clips::mp4, true, 320, 240, 25.0, true, 2, 44100, 2.0},
        ProbeCase{"mpegPs", clips::mpegPs, true, 352, 288, 25.0, true, 2, 44100, 2.0},
        ProbeCase{"mov", clips::mov, true, 320, 240, 25.0, true, 2, 44100, 2.0},
        ProbeCase{"mono3gp", clips::mono3gp, true, 176, 144, 25.0, true, 1, 22050, 2.0},
        ProbeCase{"fast48k", clips::fast48k, true, 320, 240, 50.0, true, 2, 48000, 2.0},
        // The picture's own size, though its odd last column and row are not delivered.
        ProbeCase{"oddAvi", clips::oddAvi, true, 321, 241, 25.0, true, 2, 44100, 2.0},
        ProbeCase{"oddMp4", clips::oddMp4, true, 321, 241, 25.0, true, 2, 44100, 2.0},
        // The first video stream is the one delivered, so its rate, size and length count.
        ProbeCase{"twoVideoRates", clips::twoVideoRates, true, 320, 240, 25.0, true, 2, 44100, 2.0},
        // The average rate (75 frames in 3.022 s), not one read off the timestamp steps.
        ProbeCase{"irregular", clips::irregular, true, 160, 120, 24.818, true, 2, 44100, 3.0},
        // The 64x64 cover picture is no video stream.
        ProbeCase{"coverArt", clips::withCoverArt, true, 320, 240, 25.0, true, 2, 44100, 2.0},
        ProbeCase{"videoOnly", clips::videoOnly, true, 320, 240, 25.0, false, 0, 0, 2.0},
        // No video: no size, and the frame rate keeps its initial value.
        ProbeCase{"audioOnly", clips::audioOnly, false, 0, 0, 0.0, true, 2, 44100, 2.0}),
    [](const testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    std::function<std::string()> clip;
    const char* saying;  // what the reason and the diagnostic line say
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

class NotProbed : public testing::TestWithParam<RefusedCase> {};

// A file that is there but holds too many streams must not be taken for one that is missing.
TEST_P(NotProbed, SaysWhyInTheReasonAndADiagnosticLine) {
    const std::string path = GetParam().clip();
    DiagnosticsCapture diagnostics;
    testing::internal::CaptureStdout();
    SourceMediaInfo info(path);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "");
    EXPECT_NE(info.failureReason().find(GetParam().saying), std::string::npos)
        << info.failureReason();
    // The decoding library's own words on the file come as lines of their own.
    EXPECT_EQ(diagnostics.ownLines(), std::vector<std::string>{"probe: " + info.failureReason()});
    EXPECT_FALSE(info.isProbed());
    EXPECT_FALSE(info.rendersCompletely());
    EXPECT_FALSE(info.hasVideo());
    EXPECT_FALSE(info.hasAudio());
    EXPECT_EQ(info.getWidth(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, NotProbed,
    testing::Values(RefusedCase{"text", clips::textFile, "cannot"},
                    RefusedCase{"missing", [] { return std::string("/nonexistent/clip.avi"); },
                                "No such file or directory"},
                    // Its stream table comes last in the file, and is cut away.
                    RefusedCase{"truncatedMp4", clips::truncatedMp4, "cannot"},
                    RefusedCase{"fourStreams", clips::fourStreams,
                                "holds 4 audio and video streams; at most 3 can be read"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST(SourceMediaInfo, NamesTheStreamWithoutDecoder) {
    SourceMediaInfo info(clips::unknownVideo());
    ASSERT_TRUE(info.isProbed());
    EXPECT_TRUE(info.hasVideo());
    EXPECT_TRUE(info.hasAudio());
    EXPECT_FALSE(info.rendersCompletely());
    EXPECT_TRUE(info.isVideoNotRendered());
    EXPECT_FALSE(info.isAudioNotRendered());
    EXPECT_EQ(info.failureReason(), "no decoder for the video of " + clips::unknownVideo());
}

// The decoding library's own words say more than "not probed".
TEST(SourceMediaInfo, KeepsTheReasonAFileDoesNotOpen) {
    SourceMediaInfo text(clips::textFile());
    SourceMediaInfo four(clips::fourStreams());
    EXPECT_EQ(text.failureReason(),
              "cannot open " + clips::textFile() + ": Invalid data found when processing input");
    EXPECT_EQ(four.failureReason(),
              clips::fourStreams() + " holds 4 audio and video streams; at most 3 can be read");
}

TEST(SourceMediaInfo, KeepsItsValuesAfterReleasingTheDetector) {
    SourceMediaInfo info(clips::avi());
    info.releaseDetector();
    info.releaseDetector();
    EXPECT_TRUE(info.isProbed());
    EXPECT_EQ(info.getWidth(), 320);
    EXPECT_EQ(info.getSampleRate(), 44100);
}

TEST(MediaDetector, ListsOnlyDeliverableStreamsInFileOrder) {
    MediaDetector detector(clips::withCoverArt());
    ASSERT_TRUE(detector.opened());
    ASSERT_EQ(detector.streams().size(), 2u);
    EXPECT_EQ(detector.streams()[0].major, MajorType::Video);
    EXPECT_EQ(detector.streams()[1].major, MajorType::Audio);
    for (const DetectedStream& stream : detector.streams()) EXPECT_TRUE(stream.decodable);
}

TEST(MediaDetector, ExplainsWhyAFileDoesNotOpen) {
    MediaDetector detector(clips::textFile());
    EXPECT_FALSE(detector.opened());
    EXPECT_FALSE(detector.error().empty());
    EXPECT_TRUE(detector.streams().empty());
}

// Opening a pipe waits for a writer, and reading it waits for data, where no cancel reaches.
TEST(MediaDetector, RefusesAPipeWithoutWaitingForAWriter) {
    TempDir dir;
    const std::string pipe = dir.file("pipe.mp4");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    auto probed = std::async(std::launch::async, [&] { return MediaDetector(pipe); });
    const bool prompt = probed.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!prompt) {
        // Lets a blocked open see the end of the pipe, so that the test itself ends.
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    const MediaDetector detector = probed.get();
    EXPECT_TRUE(prompt);
    EXPECT_FALSE(detector.opened());
    EXPECT_EQ(detector.error(), "cannot open " + pipe + ": not a regular file");
}

}  // namespace
