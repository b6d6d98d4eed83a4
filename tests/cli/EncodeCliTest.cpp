// ardentcast-encode as a user runs it: real sources in every offered container, each profile
// extracted with the inspector and decoded by an independent decoder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "container/ContainerReader.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMedia.h"

namespace {

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

struct CommandResult {
    int status;
    std::string output;  // standard output and standard error
};

CommandResult encoder(const std::string& arguments) {
    CommandResult run;
    run.status =
        runCommand(builtProgram("ardentcast-encode") + " " + arguments + " 2>&1", &run.output);
    return run;
}

std::string lavfi(const std::string& size, int rate, double seconds, int sampleRate, int channels) {
    const std::string duration = std::to_string(seconds);
    return "-f lavfi -i testsrc2=size=" + size + ":rate=" + std::to_string(rate) +
           ":duration=" + duration +
           " -f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(sampleRate) +
           ":duration=" + duration + " -ac " + std::to_string(channels) + " ";
}

struct Source {
    const char* name;
    std::string arguments;
    int width, height;  // the size the profiles are computed from
    double seconds;
    int fps = 25;  // the source's frame rate: no profile raises it
};

// Profile outputs for a source shape: Modem, LoFi, HiFi.
struct Expected {
    int width, height, fpsNum, sampleRate, channels;
};

Expected expectedFor(const char* profile, int height) {
    const std::string name = profile;
    if (name == "Modem") return {240, height, 10000, 11025, 1};
    if (name == "LoFi") return {320, height, 22000, 22050, 2};
    return {432, height, 25000, 44100, 2};
}

class EncodeCliTest : public ::testing::Test {
protected:
    // Encodes, then checks every profile of the file with the inspector and ffprobe.
    // rangeSeconds 0: the whole source.
    void encodeAndCheck(const Source& source, const int (&heights)[3], double rangeSeconds,
                        const std::string& extra = "") {
        const std::string input = testMedia(source.name, source.arguments);
        const std::string output = dir.file("out.acf");
        const CommandResult run =
            encoder("--quiet " + extra + " " + quoted(input) + " " + quoted(output));
        ASSERT_EQ(run.status, 0) << run.output;

        ContainerReader reader;
        ASSERT_TRUE(reader.open(output)) << reader.error();
        int profiles = 0;
        for (std::size_t i = 0; i < reader.streams().size(); ++i) {
            const auto& stream = reader.streams()[i];
            if (!stream.isAV()) continue;
            ++profiles;
            const std::string name = *stream.property("content-name");
            SCOPED_TRACE(std::string(source.name) + " " + name);
            const int index = name == "Modem" ? 0 : name == "LoFi" ? 1 : 2;
            Expected expected = expectedFor(name.c_str(), heights[index]);
            expected.fpsNum = std::min(expected.fpsNum, source.fps * 1000);
            EXPECT_EQ(*stream.property("video-width"), std::to_string(expected.width));
            EXPECT_EQ(*stream.property("video-height"), std::to_string(expected.height));
            EXPECT_EQ(*stream.property("video-fps-num"), std::to_string(expected.fpsNum));
            EXPECT_EQ(*stream.property("audio-sample-rate"), std::to_string(expected.sampleRate));
            EXPECT_EQ(*stream.property("audio-channels"), std::to_string(expected.channels));

            const std::string ogg = dir.file(name + ".ogg");
            std::string messages;
            ASSERT_EQ(
                runCommand(builtProgram("ardentcast-inspect") + " --extract " + std::to_string(i) +
                               " " + quoted(ogg) + " " + quoted(output) + " 2>&1",
                           &messages),
                0)
                << messages;
            const MediaProbe probe = MediaProbe::of(ogg);
            ASSERT_TRUE(probe.valid);
            EXPECT_EQ(probe.decodeMessages, "");
            EXPECT_EQ(probe.videoCodec, "theora");
            EXPECT_EQ(probe.audioCodec, "vorbis");
            EXPECT_EQ(probe.width, expected.width);
            EXPECT_EQ(probe.height, expected.height);
            EXPECT_EQ(probe.sampleRate, expected.sampleRate);
            EXPECT_EQ(probe.channels, expected.channels);
            // Both streams last as long as the source (its longer stream) or the range, within a
            // frame of the output.
            const double length = rangeSeconds > 0
                                      ? rangeSeconds
                                      : std::stod(*stream.property("content-duration")) / 1000.0;
            if (rangeSeconds == 0) {
                EXPECT_NEAR(length, source.seconds, 0.1);
            }
            const double frame = 1000.0 / expected.fpsNum;
            EXPECT_NEAR(probe.videoDuration, length, frame + 1e-3);
            EXPECT_NEAR(probe.audioDuration, length, frame + 1e-3);
        }
        EXPECT_GT(profiles, 0);
    }

    TempDir dir;
};

TEST_F(EncodeCliTest, EveryOfferedContainerGivesThreePlayableProfiles) {
    const Source sources[] = {
        {"e2e-mpeg4-mp3.avi", lavfi("320x240", 25, 2, 44100, 2) + "-c:v mpeg4 -c:a libmp3lame", 320,
         240, 2},
        {"e2e-h264-aac.mp4",
         lavfi("320x240", 25, 2, 44100, 2) +
             "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac",
         320, 240, 2},
        {"e2e-mpeg2-mp2.mpg", lavfi("320x240", 25, 2, 44100, 2) + "-c:v mpeg2video -c:a mp2", 320,
         240, 2},
        {"e2e-mjpeg-pcm.mov", lavfi("320x240", 25, 2, 44100, 2) + "-c:v mjpeg -c:a pcm_s16le", 320,
         240, 2},
        {"e2e-mpeg4-aac.3gp", lavfi("176x144", 15, 2, 22050, 1) + "-c:v mpeg4 -c:a aac -b:a 32k",
         176, 144, 2, 15},
    };
    const int heights320x240[3] = {192, 240, 336};
    const int heights176x144[3] = {208, 272, 368};
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        if (source.width == 176) {
            encodeAndCheck(source, heights176x144, 0, "--overwrite");
        } else {
            encodeAndCheck(source, heights320x240, 0, "--overwrite");
        }
    }
}

TEST_F(EncodeCliTest, SourcesOfEveryShape) {
    const struct {
        Source source;
        int heights[3];
    } cases[] = {
        {{"e2e-mono.avi", lavfi("320x240", 25, 2, 22050, 1) + "-c:v mpeg4 -c:a libmp3lame", 320,
          240, 2},
         {192, 240, 336}},
        {{"e2e-48k.mp4",
          lavfi("320x240", 25, 2, 48000, 2) +
              "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac",
          320, 240, 2},
         {192, 240, 336}},
        // An odd width is delivered one column narrower.
        {{"e2e-odd.avi", lavfi("321x240", 25, 2, 44100, 2) + "-c:v mpeg4 -c:a libmp3lame", 320, 240,
          2},
         {192, 240, 336}},
        {{"e2e-1080.mp4",
          lavfi("1920x1080", 25, 1, 44100, 2) +
              "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac",
          1920, 1080, 1},
         {144, 192, 256}},
        {{"e2e-50fps.avi", lavfi("320x240", 50, 2, 44100, 2) + "-c:v mpeg4 -c:a libmp3lame", 320,
          240, 2},
         {192, 240, 336}},
        // A second, slower video stream: the first one is encoded, at its own rate and length.
        {{"e2e-two-videos.mp4",
          "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 "
          "-f lavfi -i testsrc2=size=160x120:rate=10:duration=3 "
          "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 "
          "-map 0:v -map 1:v -map 2:a -c:v mpeg4 -c:a aac ",
          320, 240, 2},
         {192, 240, 336}},
        // Irregular frame times, as phones record them.
        {{"e2e-vfr.mp4",
          lavfi("320x240", 25, 2, 44100, 2) +
              "-vf \"setpts='(N+0.4*sin(N))/(25*TB)'\" -fps_mode vfr -c:v libx264 -preset "
              "ultrafast -pix_fmt yuv420p -c:a aac",
          320, 240, 2},
         {192, 240, 336}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.name);
        encodeAndCheck(c.source, c.heights, 0, "--overwrite");
    }
}

TEST_F(EncodeCliTest, ARangeEncodesOnlyThoseSeconds) {
    const Source source{"e2e-long.avi",
                        lavfi("320x240", 25, 6, 44100, 2) + "-c:v mpeg4 -c:a libmp3lame", 320, 240,
                        6};
    const int heights[3] = {192, 240, 336};
    encodeAndCheck(source, heights, 3.0, "--profiles LoFi --start 2 --end 5");
    ContainerReader reader;
    ASSERT_TRUE(reader.open(dir.file("out.acf")));
    ASSERT_EQ(reader.streams().size(), 2u);
    EXPECT_EQ(*reader.streams()[0].property("content-duration"), "3000");
}

TEST_F(EncodeCliTest, StreamTableOrderAndContentIds) {
    const std::string input = testMedia(
        "e2e-mpeg4-mp3.avi", lavfi("320x240", 25, 2, 44100, 2) + "-c:v mpeg4 -c:a libmp3lame");
    ASSERT_EQ(encoder("--quiet " + quoted(input) + " " + quoted(dir.file("out.acf"))).status, 0);
    ContainerReader reader;
    ASSERT_TRUE(reader.open(dir.file("out.acf"))) << reader.error();
    const struct {
        const char* name;
        const char* id;
        const char* ref;
    } expected[] = {{"LoFi", "1", nullptr},   {"Modem", "0", nullptr},  {"HiFi", "2", nullptr},
                    {"Seek Index", "3", "0"}, {"Seek Index", "4", "1"}, {"Seek Index", "5", "2"}};
    ASSERT_EQ(reader.streams().size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        const auto& stream = reader.streams()[i];
        EXPECT_EQ(*stream.property("content-name"), expected[i].name) << i;
        EXPECT_EQ(*stream.property("content-id"), expected[i].id) << i;
        if (expected[i].ref) {
            EXPECT_EQ(*stream.property("content-ref-id"), expected[i].ref) << i;
        }
    }
    const auto& entries = reader.properties().entries();
    ASSERT_GE(entries.size(), 6u);
    EXPECT_EQ(entries[0], "vendor=Pelloria Labs");
    EXPECT_EQ(entries[1], "encoder-edition=Ardentcast Home Edition");
    EXPECT_EQ(entries[5], "encoder-edition=Free");
}

TEST_F(EncodeCliTest, RefusedInputsLeaveNoFile) {
    writeFile(dir.file("notes.avi"), "this is a text file, not a video\n");
    const std::string good = testMedia(
        "e2e-mpeg4-mp3.avi", lavfi("320x240", 25, 2, 44100, 2) + "-c:v mpeg4 -c:a libmp3lame");
    const std::string truncatedSource = testMedia(
        "e2e-h264-aac.mp4", lavfi("320x240", 25, 2, 44100, 2) +
                                "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac");
    // Cut before the index at the end of the file: nothing can be decoded.
    writeFile(dir.file("truncated.mp4"), readFile(truncatedSource).substr(0, 20000));

    const struct {
        std::string source;
        std::string extra;
        int status;
        const char* message;
    } cases[] = {
        {testMedia("e2e-audio-only.mp3",
                   "-f lavfi -i sine=frequency=440:duration=1 -c:a libmp3lame"),
         "", 2, "no video track"},
        {testMedia("e2e-video-only.avi",
                   "-f lavfi -i testsrc2=size=160x120:rate=10:duration=1 -c:v mpeg4"),
         "", 2, "no audio track"},
        {dir.file("notes.avi"), "", 2, "not a media file"},
        {dir.file("truncated.mp4"), "", 2, "not a media file"},
        {dir.file("missing.avi"), "", 2, "Input video file not found"},
        {good, "--start 5 --end 2", 2, "Start time or End time incorrect"},
        {good, "--start 1.5", 2, "Start Time: only integer value"},
        {good, "--profiles Modem,Ultra", 2, "unknown profile"},
        // A range past the end of the source has no frame to encode.
        {good, "--start 30", 1, "no video frame"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source + " " + c.extra);
        const CommandResult run =
            encoder(c.extra + " " + quoted(c.source) + " " + quoted(dir.file("out.acf")));
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        // The window's advice about codecs to download means nothing on the command line.
        EXPECT_EQ(run.output.find("Unable to find any audio/video codec"), std::string::npos);
        EXPECT_FALSE(fileExists(dir.file("out.acf")));
    }
}

TEST_F(EncodeCliTest, ExistingOutputNeedsOverwrite) {
    const std::string input = testMedia(
        "e2e-mpeg4-mp3.avi", lavfi("320x240", 25, 2, 44100, 2) + "-c:v mpeg4 -c:a libmp3lame");
    writeFile(dir.file("out.acf"), "keep me");
    const CommandResult refused =
        encoder("--quiet " + quoted(input) + " " + quoted(dir.file("out.acf")));
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(readFile(dir.file("out.acf")), "keep me");
    const CommandResult replaced = encoder("--quiet --overwrite --profiles Modem " + quoted(input) +
                                           " " + quoted(dir.file("out.acf")));
    EXPECT_EQ(replaced.status, 0) << replaced.output;
    EXPECT_EQ(readFile(dir.file("out.acf")).substr(0, 6), "hframe");
}

TEST_F(EncodeCliTest, InterruptCancelsAndRemovesThePartialFile) {
    const std::string input = testMedia(
        "e2e-interrupt.avi", lavfi("640x480", 25, 20, 44100, 2) + "-c:v mpeg4 -c:a libmp3lame");
    const std::string output = dir.file("out.acf");
    std::string messages;
    const int status =
        runCommand("(" + builtProgram("ardentcast-encode") + " " + quoted(input) + " " +
                       quoted(output) + " & pid=$!; sleep 2; kill -INT $pid; wait $pid) 2>&1",
                   &messages);
    EXPECT_EQ(status, 130) << messages;
    EXPECT_NE(messages.find("Encoding Canceled"), std::string::npos) << messages;
    EXPECT_FALSE(fileExists(output));
}

TEST_F(EncodeCliTest, InfoTellsWhetherASourceCanBeEncoded) {
    const std::string input = testMedia(
        "e2e-mpeg4-mp3.avi", lavfi("320x240", 25, 2, 44100, 2) + "-c:v mpeg4 -c:a libmp3lame");
    CommandResult run = encoder("--info " + quoted(input));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Width: 320\nHeight: 240\nDuration: 00:00:02\nFps: 25.00\n"
                              "Audio Channels: Stereo\nAudio Sample Rate: 44100\n"),
              std::string::npos)
        << run.output;
    run = encoder("--info " +
                  quoted(testMedia("e2e-audio-only.mp3",
                                   "-f lavfi -i sine=frequency=440:duration=1 -c:a libmp3lame")));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(encoder("").status, 2);
    EXPECT_EQ(encoder("--bogus a b").status, 2);
}

}  // namespace
