// ardentcast-inspect --thumbnail as the desktop's thumbnailer entry runs it: generated .acf files
// of several shapes and profile counts at the sizes file managers ask for, each PNG read back by
// an independent decoder; and damaged or foreign files, which must leave no picture behind.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "container/ContainerReader.h"
#include "tests/support/OldOutput.h"
#include "tests/support/PngProbe.h"
#include "tests/support/SourceClips.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMedia.h"

namespace {

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

struct CommandRun {
    int status;
    std::string output;  // standard output and standard error
};

CommandRun run(const std::string& program, const std::string& arguments) {
    CommandRun result;
    result.status =
        runCommand(quoted(builtProgram(program)) + " " + arguments + " 2>&1", &result.output);
    return result;
}

// Encoded once per test program with this build's encoder; the folder goes when it ends.
const std::string& encoded(const std::string& name, const std::string& source,
                           const std::string& profiles) {
    static TempDir folder;
    static std::map<std::string, std::string> made;
    auto found = made.find(name);
    if (found == made.end()) {
        const std::string path = folder.file(name);
        const CommandRun encode = run("ardentcast-encode", "--quiet --profiles " + profiles + " " +
                                                               quoted(source) + " " + quoted(path));
        EXPECT_EQ(encode.status, 0) << encode.output;
        found = made.emplace(name, path).first;
    }
    return found->second;
}

TEST(Thumbnail, FitsEachSizeWithTheLargestProfilesShape) {
    struct Case {
        const char* name;
        std::string file;
        int width, height;  // of the largest profile
    };
    const Case cases[] = {
        {"4:3, three profiles", encoded("four-three.acf", clips::avi(), "Modem,LoFi,HiFi"), 432,
         336},
        {"16:9, three profiles",
         encoded("sixteen-nine.acf", clips::widescreen(), "Modem,LoFi,HiFi"), 432, 240},
        {"4:3, one profile", encoded("four-three-modem.acf", clips::avi(), "Modem"), 240, 192},
        {"16:9, one profile", encoded("sixteen-nine-lofi.acf", clips::widescreen(), "LoFi"), 320,
         176},
    };
    TempDir out;
    for (const Case& c : cases) {
        for (const int size : {128, 256, 512}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(size));
            const std::string png = out.file("thumbnail.png");
            const CommandRun thumbnail =
                run("ardentcast-inspect", "--thumbnail " + std::to_string(size) + " " +
                                              quoted(c.file) + " " + quoted(png));
            ASSERT_EQ(thumbnail.status, 0) << thumbnail.output;
            EXPECT_EQ(thumbnail.output, "") << "a thumbnailer works silently";
            const PngProbe picture = PngProbe::of(png);
            ASSERT_TRUE(picture.valid);
            const int longer = std::min(size, std::max(c.width, c.height));
            const double shorter = static_cast<double>(std::min(c.width, c.height)) * longer /
                                   std::max(c.width, c.height);
            EXPECT_EQ(std::max(picture.width, picture.height), longer);
            EXPECT_LE(std::abs(std::min(picture.width, picture.height) - shorter), 1.0);
            EXPECT_EQ(picture.width > picture.height, c.width > c.height);
            EXPECT_GT(picture.lumaSpread, 20.0) << "a blank picture";
            EXPECT_EQ(folderEntries(out.path()), std::vector<std::string>{"thumbnail.png"})
                << "nothing else left beside it";
        }
    }
}

// Black for the first 2 s of 8: the first picture is black, and every keyframe from a tenth in
// shows the pattern.
TEST(Thumbnail, ShowsTheFirstKeyframeFromATenthIn) {
    const std::string file = encoded("black-start.acf", clips::blackStart(), "Modem");
    TempDir out;
    const CommandRun thumbnail = run(
        "ardentcast-inspect", "--thumbnail 128 " + quoted(file) + " " + quoted(out.file("t.png")));
    ASSERT_EQ(thumbnail.status, 0) << thumbnail.output;
    const PngProbe picture = PngProbe::of(out.file("t.png"));
    ASSERT_TRUE(picture.valid);
    EXPECT_GT(picture.lumaSpread, 20.0) << "the black start was taken";
}

// Byte ranges of the largest profile's body in the file.
std::pair<std::size_t, std::size_t> largestBody(const std::string& path) {
    ContainerReader reader;
    EXPECT_TRUE(reader.open(path)) << reader.error();
    std::pair<std::size_t, std::size_t> body{0, 0};
    for (const auto& stream : reader.streams()) {
        if (stream.property("content-name") == "HiFi") {
            body = {static_cast<std::size_t>(stream.start), static_cast<std::size_t>(stream.end)};
        }
    }
    return body;
}

std::string garbled(std::string bytes, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
    return bytes;
}

TEST(Thumbnail, LeavesNoPictureForADamagedOrForeignFile) {
    const std::string good = encoded("four-three.acf", clips::avi(), "Modem,LoFi,HiFi");
    const std::string bytes = readFile(good);
    const auto [start, end] = largestBody(good);
    ASSERT_LT(start, end);
    TempDir folder;
    struct Case {
        const char* name;
        std::string content;
        const char* reason;
    };
    const Case cases[] = {
        {"a text file", "not a video, only a shopping list\n", "too short"},
        {"an empty file", "", "too short"},
        {"another video", readFile(clips::avi()), "not an .acf file"},
        {"cut short", bytes.substr(0, bytes.size() / 3), "truncated"},
        // The check for "OggS" at the start of each body is left to pass.
        {"the largest body garbled", garbled(bytes, start + 4, end), "Theora headers"},
        {"garbled after its headers", garbled(bytes, start + 8000, end), "no picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = folder.file("input.acf");
        writeFile(input, c.content);
        // A picture already there stays as it was.
        const std::string png = folder.file("old.png");
        writeFile(png, kOldOutput);
        const CommandRun thumbnail =
            run("ardentcast-inspect", "--thumbnail 256 " + quoted(input) + " " + quoted(png));
        EXPECT_EQ(thumbnail.status, 1) << thumbnail.output;
        EXPECT_NE(thumbnail.output.find(c.reason), std::string::npos) << thumbnail.output;
        expectOldOutput(png);
        EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"input.acf", "old.png"}));
    }
    // A missing file, a folder, and an output nobody can write (a folder under a regular file).
    const std::string fresh = folder.file("new.png");
    for (const std::string& arguments :
         {quoted(folder.file("missing.acf")) + " " + quoted(fresh),
          quoted(folder.path()) + " " + quoted(fresh),
          quoted(good) + " " + quoted(folder.file("input.acf/new.png"))}) {
        const CommandRun thumbnail = run("ardentcast-inspect", "--thumbnail 256 " + arguments);
        EXPECT_EQ(thumbnail.status, 1) << arguments << "\n" << thumbnail.output;
        EXPECT_FALSE(fileExists(fresh)) << arguments;
    }
}

TEST(Thumbnail, RefusesAWrongCommandLine) {
    TempDir folder;
    const std::string png = quoted(folder.file("t.png"));
    const std::string file = quoted(folder.file("any.acf"));
    const std::string cases[] = {
        "--thumbnail",
        "--thumbnail 128 " + file,
        "--thumbnail 0 " + file + " " + png,
        "--thumbnail -128 " + file + " " + png,
        "--thumbnail 12x " + file + " " + png,
        "--thumbnail 4097 " + file + " " + png,
        "--thumbnail 128 " + file + " " + png + " extra.acf",
        "--json --thumbnail 128 " + file + " " + png,
        "--thumbnail 128 " + file + " " + png + " --thumbnail 64 " + file + " " + png,
    };
    for (const std::string& arguments : cases) {
        const CommandRun thumbnail = run("ardentcast-inspect", arguments);
        EXPECT_EQ(thumbnail.status, 2) << arguments << "\n" << thumbnail.output;
        EXPECT_NE(thumbnail.output.find("usage:"), std::string::npos) << arguments;
        EXPECT_TRUE(folderEntries(folder.path()).empty()) << arguments;
    }
}

}  // namespace
