// ardentcast-encode as a user runs it: real sources in every offered container, each profile
// extracted with the inspector and decoded by an independent decoder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "container/ContainerReader.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/SourceClips.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMedia.h"

namespace {

// Runs the built encoder through the shell and judges it from outside, by exit status, printed
// text and the file it leaves. The central path encodes one source to out.acf, opens that with
// ContainerReader, has the inspector extract each audio/video stream to Ogg, and compares stream
// properties and a probe of the Ogg with the figures for the profile. Each test gets a fresh
// fixture and so a fresh temporary folder, but cases looped over inside one test share out.acf. So
// the looping encodes pass --overwrite, and the refusal cases depend on no earlier case having
// left a file.
std::string quoted(const std::string& text) {
    // Single quotes stop the shell from splitting or expanding a path; the text itself must hold
    // no single quote.
    return "'" + text + "'";
}

struct CommandResult {
    int status;
    std::string output;  // standard output and standard error
};

// The arguments go into the shell command as they are, so callers quote their paths first.
// Standard error is merged in, which lets one search of the output find a message on either
// stream.
CommandResult encoder(const std::string& arguments) {
    CommandResult run;
    run.status =
        runCommand(builtProgram("ardentcast-encode") + " " + arguments + " 2>&1", &run.output);
    return run;
}

struct Source {
    const char* name;
    std::string path;
    int width, height;  // the size the profiles are computed from
    double seconds;
    int fps = 25;  // the source's frame rate: no profile raises it
};

// Profile outputs for a source shape: Modem, LoFi, HiFi.
struct Expected {
    // fpsNum is in thousandths of a frame per second: 22000 means 22 frames/s.
    int width, height, fpsNum, sampleRate, channels;
};

// Width, sound format and the highest frame rate are fixed by the profile; only the height follows
// the source's shape, so the caller supplies it. A name other than Modem or LoFi gets the HiFi
// figures.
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
        const std::string& input = source.path;
        const std::string output = dir.file("out.acf");
        const CommandResult run =
            encoder("--quiet " + extra + " " + quoted(input) + " " + quoted(output));
        // A failed ASSERT leaves only this helper, not the test that called it, so a loop over
        // sources still goes on to the next one.
        ASSERT_EQ(run.status, 0) << run.output;

        ContainerReader reader;
        ASSERT_TRUE(reader.open(output)) << reader.error();
        int profiles = 0;
        for (std::size_t i = 0; i < reader.streams().size(); ++i) {
            const auto& stream = reader.streams()[i];
            // Seek index streams are skipped but still counted by i, because i is also the stream
            // number handed to the inspector below.
            if (!stream.isAV()) continue;
            ++profiles;
            const std::string name = *stream.property("content-name");
            SCOPED_TRACE(std::string(source.name) + " " + name);
            // Heights are looked up by profile name, not by position: the stream table starts with
            // LoFi, while the heights are listed Modem first.
            const int index = name == "Modem" ? 0 : name == "LoFi" ? 1 : 2;
            Expected expected = expectedFor(name.c_str(), heights[index]);
            // The profile's rate is a ceiling. A 15 frames/s source gives min(25000, 15000) =
            // 15000 for HiFi but leaves Modem at 10000; a 50 frames/s source leaves HiFi at 25000.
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
            // For a whole source the expected length comes from the file's own content-duration,
            // in milliseconds, so it is first tied to the source's known length. With a range the
            // property is not looked at here; the range test checks it itself.
            if (rangeSeconds == 0) {
                EXPECT_NEAR(length, source.seconds, 0.1);
            }
            // One output frame in seconds, the tolerance for both durations: 0.1 s for Modem at
            // 10000, about 0.045 s for LoFi at 22000.
            const double frame = 1000.0 / expected.fpsNum;
            EXPECT_NEAR(probe.videoDuration, length, frame + 1e-3);
            EXPECT_NEAR(probe.audioDuration, length, frame + 1e-3);
        }
        // Without this, a file with no audio/video stream would pass, as the loop would have
        // checked nothing. The exact number is left open because callers may choose fewer
        // profiles.
        EXPECT_GT(profiles, 0);
    }

    TempDir dir;
};

TEST_F(EncodeCliTest, EveryOfferedContainerGivesThreePlayableProfiles) {
    const Source sources[] = {
        {"MPEG-4 and MP3 in AVI", clips::avi(), 320, 240, 2},
        {"H.264 and AAC in MP4", clips::mp4(), 320, 240, 2},
        {"MPEG-2 and MP2 in MPEG", clips::mpegPs(), 352, 288, 2},
        {"MJPEG and PCM in MOV", clips::mov(), 320, 240, 2},
        {"MPEG-4 and AAC in 3GP", clips::slow3gp(), 176, 144, 2, 15},
    };
    // In the order Modem, LoFi, HiFi. These heights equal the profile width scaled to the source's
    // shape and taken up to a multiple of 16: 240 x 3/4 = 180 becomes 192, 320 gives exactly 240,
    // and 432 gives 324, which becomes 336.
    const int heights320x240[3] = {192, 240, 336};
    // 176x144 and 352x288 have the same shape.
    const int heights11to9[3] = {208, 272, 368};
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        // Tests for 4:3 without division: 320 x 3 equals 240 x 4, whereas 352 x 3 = 1056 differs
        // from 288 x 4 = 1152.
        if (source.width * 3 == source.height * 4) {
            encodeAndCheck(source, heights320x240, 0, "--overwrite");
        } else {
            encodeAndCheck(source, heights11to9, 0, "--overwrite");
        }
    }
}

// Sound format, odd sizes and frame timing must not change the heights; only the shape does. The
// 1080-row source is 16:9, so Modem's 240 columns give 135 rows, delivered as 144.
TEST_F(EncodeCliTest, SourcesOfEveryShape) {
    const struct {
        Source source;
        int heights[3];
    } cases[] = {
        {{"mono sound", clips::monoAvi(), 320, 240, 2}, {192, 240, 336}},
        {{"48 kHz sound", clips::fast48k(), 320, 240, 2, 50}, {192, 240, 336}},
        // An odd width and height are delivered one column and one row smaller.
        {{"odd size", clips::oddAvi(), 320, 240, 2}, {192, 240, 336}},
        {{"1080 rows", clips::hd1080(), 1920, 1080, 1}, {144, 192, 256}},
        {{"50 frames/s", clips::fastAvi(), 320, 240, 2, 50}, {192, 240, 336}},
        // A second, slower video stream: the first one is encoded, at its own rate and length.
        {{"two video streams", clips::twoVideoRates(), 320, 240, 2}, {192, 240, 336}},
        // Irregular frame times, as phones record them.
        {{"variable frame rate", clips::variableRate(), 320, 240, 2}, {192, 240, 336}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.name);
        encodeAndCheck(c.source, c.heights, 0, "--overwrite");
    }
}

TEST_F(EncodeCliTest, ARangeEncodesOnlyThoseSeconds) {
    const Source source{"8 s", clips::longerAvi(8), 320, 240, 8};
    const int heights[3] = {192, 240, 336};
    encodeAndCheck(source, heights, 3.0, "--profiles LoFi --start 2 --end 5");
    ContainerReader reader;
    ASSERT_TRUE(reader.open(dir.file("out.acf")));
    // One selected profile gives two streams, LoFi and its seek index.
    ASSERT_EQ(reader.streams().size(), 2u);
    EXPECT_EQ(*reader.streams()[0].property("content-duration"), "3000");
}

// Content ids follow the order Modem 0, LoFi 1, HiFi 2, although LoFi comes first in the table. A
// seek index refers to an id, not a table position: the one with ref 0 belongs to Modem, the
// second stream.
TEST_F(EncodeCliTest, StreamTableOrderAndContentIds) {
    const std::string input = clips::avi();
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
        // The profiles have no expected reference, marked by a null pointer, and their property is
        // not checked.
        if (expected[i].ref) {
            EXPECT_EQ(*stream.property("content-ref-id"), expected[i].ref) << i;
        }
    }
    // The entries are compared by position because encoder-edition occurs twice, with different
    // values at 1 and 5. The size is asserted first so that index 5 exists.
    const auto& entries = reader.properties().entries();
    ASSERT_GE(entries.size(), 6u);
    EXPECT_EQ(entries[0], "vendor=Pelloria Labs");
    EXPECT_EQ(entries[1], "encoder-edition=Ardentcast Home Edition");
    EXPECT_EQ(entries[5], "encoder-edition=Free");
}

TEST_F(EncodeCliTest, RefusedInputsLeaveNoFile) {
    writeFile(dir.file("notes.avi"), "this is a text file, not a video\n");
    const std::string good = clips::avi();
    const std::string truncatedSource = clips::mp4();
    // Cut before the index at the end of the file: nothing can be decoded.
    writeFile(dir.file("truncated.mp4"), readFile(truncatedSource).substr(0, 20000));

    // Unusable files and bad options are expected to end with 2; the range that starts at 30 s in
    // a 2 s clip is expected to end with 1.
    const struct {
        std::string source;
        std::string extra;
        int status;
        const char* message;
    } cases[] = {
        {clips::audioOnly(), "", 2, "no video track"},
        {clips::videoOnly(), "", 2, "no audio track"},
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
        // The folder starts without out.acf, so its absence shows that this case created nothing
        // or removed what it had begun.
        EXPECT_FALSE(fileExists(dir.file("out.acf")));
    }
}

TEST_F(EncodeCliTest, ExistingOutputNeedsOverwrite) {
    const std::string input = clips::avi();
    writeFile(dir.file("out.acf"), "keep me");
    const CommandResult refused =
        encoder("--quiet " + quoted(input) + " " + quoted(dir.file("out.acf")));
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(readFile(dir.file("out.acf")), "keep me");
    const CommandResult replaced = encoder("--quiet --overwrite --profiles Modem " + quoted(input) +
                                           " " + quoted(dir.file("out.acf")));
    EXPECT_EQ(replaced.status, 0) << replaced.output;
    // The container's first six bytes show that the old text was really replaced.
    EXPECT_EQ(readFile(dir.file("out.acf")).substr(0, 6), "hframe");
}

TEST_F(EncodeCliTest, InterruptCancelsAndRemovesThePartialFile) {
    const std::string input = clips::vga(20);
    const std::string output = dir.file("out.acf");
    std::string messages;
    // The encoder runs in the background so that the shell learns its process id, and wait passes
    // its exit status on. A shell without job control starts such a command with SIGINT ignored,
    // so the encoder must install its own handler to be stopped at all. The clip has to keep it
    // busy for longer than the two seconds of sleep.
    const int status =
        runCommand("(" + builtProgram("ardentcast-encode") + " " + quoted(input) + " " +
                       quoted(output) + " & pid=$!; sleep 2; kill -INT $pid; wait $pid) 2>&1",
                   &messages);
    // 130 is 128 plus 2, the number of SIGINT.
    EXPECT_EQ(status, 130) << messages;
    EXPECT_NE(messages.find("Encoding Canceled"), std::string::npos) << messages;
    EXPECT_FALSE(fileExists(output));
}

TEST_F(EncodeCliTest, InfoTellsWhetherASourceCanBeEncoded) {
    const std::string input = clips::avi();
    CommandResult run = encoder("--info " + quoted(input));
    EXPECT_EQ(run.status, 0) << run.output;
    // Searched for as one block, so the order of the lines and the number formats are checked
    // along with the values.
    EXPECT_NE(run.output.find("Width: 320\nHeight: 240\nDuration: 00:00:02\nFps: 25.00\n"
                              "Audio Channels: Stereo\nAudio Sample Rate: 44100\n"),
              std::string::npos)
        << run.output;
    run = encoder("--info " + quoted(clips::audioOnly()));
    EXPECT_EQ(run.status, 2);
    // Missing arguments and an unknown option end with the same status as a refused input.
    EXPECT_EQ(encoder("").status, 2);
    EXPECT_EQ(encoder("--bogus a b").status, 2);
}

}  // namespace
