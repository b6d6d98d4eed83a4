// What scripts read from the command-line programs: --version, --info --json and --progress.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/SourceClips.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMedia.h"

namespace {

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

// About two seconds of 320x240 video with stereo sound at 44100 Hz, going by what the tests below
// expect of it.
std::string avClip() {
    return clips::avi();
}

struct ProgramRun {
    int status;
    std::string out;
    std::string err;
};

// Standard input is /dev/null, so the program cannot wait for someone to type. Arguments are
// pasted in as they stand, which lets a caller add redirections of its own, such as 3> for the
// progress descriptor. Each run in the same dir overwrites stderr.txt, but its text is kept in the
// result.
ProgramRun run(const TempDir& dir, const std::string& program, const std::string& arguments) {
    ProgramRun result;
    const std::string errors = dir.file("stderr.txt");
    result.status =
        runCommand(builtProgram(program) + " " + arguments + " 2>" + quoted(errors) + " </dev/null",
                   &result.out);
    result.err = readFile(errors);
    return result;
}

TEST(MachineReadableOutput, BothProgramsTellTheirVersion) {
    TempDir dir;
    for (const char* program : {"ardentcast-encode", "ardentcast-inspect"}) {
        SCOPED_TRACE(program);
        const ProgramRun version = run(dir, program, "--version");
        EXPECT_EQ(version.status, 0) << version.err;
        // The output must open with the program's own name and a space. The version number below
        // is written out, so it has to change along with the programs.
        EXPECT_EQ(version.out.rfind(std::string(program) + " ", 0), 0u) << version.out;
        EXPECT_NE(version.out.find("2.2.2"), std::string::npos) << version.out;
        EXPECT_EQ(version.err, "");
    }
}

TEST(MachineReadableOutput, InfoJsonDescribesAnAcceptedSourceAndItsProfiles) {
    TempDir dir;
    const ProgramRun info = run(dir, "ardentcast-encode", "--info --json " + quoted(avClip()));
    ASSERT_EQ(info.status, 0) << info.err;
    const auto json = nlohmann::json::parse(info.out);
    EXPECT_TRUE(json["accepted"].template get<bool>());
    EXPECT_TRUE(json["refusal"].is_null());
    EXPECT_EQ(json["probe"]["width"], 320);
    EXPECT_EQ(json["probe"]["height"], 240);
    EXPECT_EQ(json["probe"]["channels"], 2);
    EXPECT_EQ(json["probe"]["sampleRate"], 44100);
    // The sizes, rates and sound a real encode of this source gets.
    const struct {
        const char* name;
        int width, height;
        double frameRate;
        int sampleRate, channels, bitrate;
    } expected[] = {{"Modem", 240, 192, 10.0, 11025, 1, 52000},
                    {"LoFi", 320, 240, 22.0, 22050, 2, 296000},
                    {"HiFi", 432, 336, 25.0, 44100, 2, 560000}};
    const auto& profiles = json["profiles"];
    ASSERT_EQ(profiles.size(), 3u);
    int64_t bodies = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].name);
        const auto& profile = profiles[i];
        EXPECT_EQ(profile["name"], expected[i].name);
        EXPECT_EQ(profile["width"], expected[i].width);
        EXPECT_EQ(profile["height"], expected[i].height);
        EXPECT_DOUBLE_EQ(profile["frameRate"].get<double>(), expected[i].frameRate);
        EXPECT_EQ(profile["audio"]["sampleRate"], expected[i].sampleRate);
        EXPECT_EQ(profile["audio"]["channels"], expected[i].channels);
        EXPECT_EQ(profile["requiredBitrate"], expected[i].bitrate);
        const auto projected = profile["projectedBytes"].get<int64_t>();
        // Two seconds of clip should need bitrate * 2 / 8 bytes, give or take a tenth of a second.
        // For Modem that is 13000 bytes, within 650.
        EXPECT_NEAR(projected, expected[i].bitrate * 2.0 / 8, expected[i].bitrate * 0.1 / 8);
        bodies += projected;
    }
    // Short clips are padded to half a megabyte after the header.
    const auto& projection = json["projection"];
    EXPECT_GE(projection["fileBytes"].get<int64_t>(),
              projection["headerBytes"].get<int64_t>() + 524288);
    // The bodies come to about 13000 + 74000 + 140000 = 227000 bytes, which leaves some 297000 of
    // the 524288 for padding; 2048 is the leeway.
    EXPECT_GT(projection["paddingBytes"].get<int64_t>(), 524288 - bodies - 2048);

    const ProgramRun one = run(dir, "ardentcast-encode",
                               "--info --json --profiles LoFi --start 1 " + quoted(avClip()));
    ASSERT_EQ(one.status, 0) << one.err;
    const auto chosen = nlohmann::json::parse(one.out);
    ASSERT_EQ(chosen["profiles"].size(), 1u);
    EXPECT_EQ(chosen["profiles"][0]["name"], "LoFi");
    // Starting one second in leaves about one second of the clip.
    EXPECT_NEAR(chosen["projection"]["duration"].get<double>(), 1.0, 0.1);
}

// A refusal exits with 2 and still prints a complete JSON document, so a script can go by the code
// instead of searching the message text.
TEST(MachineReadableOutput, InfoJsonGivesThePreciseReasonForEachRefusedSource) {
    TempDir dir;
    // The name says video but the content does not, so the extension alone must not get a file
    // accepted.
    writeFile(dir.file("notes.avi"), "this is a text file, not a video\n");
    const std::string mp4 = clips::mp4();
    // Cut before the index at the end of the file: nothing can be read.
    writeFile(dir.file("truncated.mp4"), readFile(mp4).substr(0, 20000));
    const struct {
        std::string source;
        const char* code;
        const char* words;
    } cases[] = {
        {clips::audioOnly(), "no-video-track", "no video track"},
        {clips::videoOnly(), "no-audio-track", "no audio track"},
        {dir.file("notes.avi"), "not-a-media-file", "not a media file"},
        {dir.file("truncated.mp4"), "not-a-media-file", "not a media file"},
        {clips::flat(), "picture-too-small", "the picture is too small"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const ProgramRun info = run(dir, "ardentcast-encode", "--info --json " + quoted(c.source));
        EXPECT_EQ(info.status, 2);
        // The probe's own diagnostics must not break the document.
        nlohmann::json json;
        // Stops the test with the raw output shown if it does not parse, since the lookups below
        // need a document.
        ASSERT_NO_THROW(json = nlohmann::json::parse(info.out)) << info.out;
        EXPECT_FALSE(json["accepted"].template get<bool>());
        EXPECT_EQ(json["refusal"]["code"], c.code);
        const std::string reason = json["refusal"]["reason"];
        EXPECT_EQ(reason.rfind(c.words, 0), 0u) << reason;
        EXPECT_TRUE(json["profiles"].empty());
        // The same reason on standard error, without the window's codec advice.
        EXPECT_NE(info.err.find(reason), std::string::npos) << info.err;
        EXPECT_EQ(info.err.find("Unable to find any audio/video codec"), std::string::npos);
    }
    // Without --info, --json is a usage error even when a source and an output are given.
    EXPECT_EQ(run(dir, "ardentcast-encode", "--json " + quoted(avClip()) + " out.acf").status, 2);
}

using Block = std::map<std::string, std::string>;

// Splits a report into blocks of key=value lines, each closed by its progress= line. The four
// lines percent=50, progress=continue, percent=100, progress=end give two blocks. The vector
// starts with one open block and gets another after each progress= line, so the last one must be
// empty and is dropped. Empty text gives no blocks.
std::vector<Block> parseBlocks(const std::string& text) {
    std::vector<Block> blocks(1);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t equals = line.find('=');
        EXPECT_NE(equals, std::string::npos) << line;
        if (equals == std::string::npos) continue;
        // Only the first equals sign splits the line, so a value may contain more of them. A key
        // repeated within a block keeps its last value.
        blocks.back()[line.substr(0, equals)] = line.substr(equals + 1);
        if (line.rfind("progress=", 0) == 0) blocks.emplace_back();
    }
    EXPECT_TRUE(blocks.back().empty()) << "text after the last block";
    blocks.pop_back();
    return blocks;
}

TEST(MachineReadableOutput, ProgressBlocksToAFileOrADescriptorEndWithProgressEnd) {
    TempDir dir;
    const std::string source = clips::vga(6);
    const std::string output = dir.file("out.acf");
    const std::string report = dir.file("progress.txt");
    // Both cases use the same report and output paths, one after the other, which is why the runs
    // need --overwrite. In the second case the shell opens descriptor 3 on the report and the
    // program is given only the number.
    const struct {
        const char* how;
        std::string arguments;
    } cases[] = {
        {"file", "--progress " + quoted(report)},
        {"descriptor", "--progress 3 3>" + quoted(report)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const ProgramRun encode =
            run(dir, "ardentcast-encode",
                "--quiet --overwrite " + quoted(source) + " " + quoted(output) + " " + c.arguments);
        ASSERT_EQ(encode.status, 0) << encode.err;
        const std::vector<Block> blocks = parseBlocks(readFile(report));
        // Two blocks are the least that can show both kinds, a continue and an end.
        ASSERT_GE(blocks.size(), 2u);
        int64_t lastBytes = 0;
        int lastPercent = 0;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const Block& block = blocks[i];
            // Checked first, because at() below would throw on a missing key.
            for (const char* key : {"stream", "streams", "stream_percent", "percent",
                                    "elapsed_seconds", "remaining_seconds", "bytes_written"}) {
                ASSERT_EQ(block.count(key), 1u) << key;
            }
            EXPECT_EQ(block.at("progress"), i + 1 == blocks.size() ? "end" : "continue");
            EXPECT_EQ(block.at("streams"), "3");
            const int64_t bytes = std::stoll(block.at("bytes_written"));
            const int percent = std::stoi(block.at("percent"));
            // Neither figure may go back between blocks, but it may stay the same.
            EXPECT_GE(bytes, lastBytes);
            EXPECT_GE(percent, lastPercent);
            lastBytes = bytes;
            lastPercent = percent;
        }
        const Block& last = blocks.back();
        EXPECT_EQ(last.at("result"), "finished");
        EXPECT_EQ(last.at("percent"), "100");
        // The final count must cover the whole file, header and padding included.
        EXPECT_EQ(std::stoll(last.at("bytes_written")),
                  static_cast<int64_t>(std::filesystem::file_size(output)));
    }
    // The projection of --info --json comes close to what the encoder really wrote.
    const ProgramRun info = run(dir, "ardentcast-encode", "--info --json " + quoted(source));
    ASSERT_EQ(info.status, 0) << info.err;
    const auto projected = nlohmann::json::parse(info.out)["projection"]["fileBytes"].get<double>();
    const auto written = static_cast<double>(std::filesystem::file_size(output));
    // Compared as a ratio, so the tolerance is 20 percent of the written size, however long the
    // clip is.
    EXPECT_NEAR(projected / written, 1.0, 0.2) << projected << " projected, " << written;

    // A descriptor that is not open is a usage error, found before any encoding.
    const ProgramRun closed =
        run(dir, "ardentcast-encode",
            quoted(source) + " " + quoted(dir.file("other.acf")) + " --progress 9");
    EXPECT_EQ(closed.status, 2);
    EXPECT_NE(closed.err.find("--progress"), std::string::npos);
    EXPECT_FALSE(fileExists(dir.file("other.acf")));
    // Nor may the report be written over the source or an existing output.
    writeFile(dir.file("keep.acf"), "keep me");
    // In the second round the report path is also the output path. --overwrite permits a new
    // encode to replace the output, but not the report to do so, so keep.acf must still hold its
    // old text.
    for (const std::string& target : {source, dir.file("keep.acf")}) {
        const std::string before = readFile(target);
        const ProgramRun clash =
            run(dir, "ardentcast-encode",
                "--overwrite " + quoted(source) + " " + quoted(dir.file("keep.acf")) +
                    " --progress " + quoted(target));
        EXPECT_EQ(clash.status, 2) << target;
        EXPECT_EQ(readFile(target), before) << target;
    }
}

}  // namespace
