// ardentcast-encode on what users really hand it: cut downloads, damaged files, files that are no
// video at all, and a change of mind at any moment. Whatever the input, the program ends, says
// why when it did not finish, and never leaves a half-written file or loses the one the user had.
// The hang limit only tells a hang from a slow run; nothing here measures speed.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "container/ContainerReader.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/OldOutput.h"
#include "tests/support/SourceClips.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMedia.h"

namespace {

using namespace std::chrono_literals;

// The originals the damage is done to: a phone's clip with the index at the front, and clips
// of 4 s of the other kinds.
std::string phoneClip() {
    return clips::phone();
}
std::string indexLastMp4() {
    return clips::longerMp4(4);
}
std::string avi() {
    return clips::longerAvi(4);
}
std::string mpeg() {
    return clips::longerMpegPs(4);
}

using Damage = std::function<std::string(std::string)>;

Damage cutTo(std::size_t bytes) {
    return [bytes](std::string clip) { return clip.substr(0, std::min(bytes, clip.size())); };
}
Damage cutAtFraction(double fraction) {
    return [fraction](std::string clip) {
        return clip.substr(0, static_cast<std::size_t>(clip.size() * fraction));
    };
}
// A run of the middle overwritten, by zeros or by noise.
Damage overwriteMiddle(std::size_t length, bool noise) {
    return [length, noise](std::string clip) {
        std::mt19937 random(7);
        const std::size_t from = clip.size() / 2 - std::min(length, clip.size()) / 2;
        for (std::size_t i = from; i < std::min(clip.size(), from + length); ++i) {
            clip[i] = noise ? static_cast<char>(random()) : '\0';
        }
        return clip;
    };
}
// Every byte of the media data zeroed: the index still describes streams that hold nothing.
std::string zeroMediaData(std::string clip) {
    const std::size_t data = clip.find("mdat");
    if (data != std::string::npos) std::fill(clip.begin() + data + 4, clip.end(), '\0');
    return clip;
}
// One bit flipped every `every` bytes after the first kilobyte, so the file still opens.
Damage flipBits(std::size_t every) {
    return [every](std::string clip) {
        for (std::size_t i = 1024; i < clip.size(); i += every) clip[i] ^= 0x10;
        return clip;
    };
}
Damage swapChunks(std::size_t length) {
    return [length](std::string clip) {
        const std::size_t a = clip.size() / 4;
        const std::size_t b = clip.size() / 2;
        if (b + length <= clip.size() && a + length <= b) {
            std::swap_ranges(clip.begin() + a, clip.begin() + a + length, clip.begin() + b);
        }
        return clip;
    };
}

std::string randomBytes(std::size_t count) {
    std::mt19937 random(42);
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

struct Outcome {
    bool ended = false;
    int status = -1;
    int signal = 0;
    std::string errors;
};

Outcome encode(const std::vector<std::string>& arguments, const std::string& folder,
               const std::function<void(ChildProcess&)>& meanwhile = {}) {
    ChildProcess child(builtProgram("ardentcast-encode"), arguments, folder);
    Outcome run;
    if (!child.started()) return run;
    if (meanwhile) meanwhile(child);
    run.ended = child.waitFor(hangLimit);
    run.status = child.exitStatus();
    run.signal = child.terminatingSignal();
    run.errors = child.standardError();
    return run;
}

// What every run that did not finish must leave: the user's old file byte for byte and nothing
// else in the output's folder; a finished run leaves a file the reader accepts.
void expectOutcome(const Outcome& run, const std::string& outputFolder, bool hadOldFile) {
    const std::string output = outputFolder + "/out.acf";
    if (run.status == 0) {
        ContainerReader reader;
        EXPECT_TRUE(reader.open(output)) << reader.error();
        EXPECT_EQ(folderEntries(outputFolder), std::vector<std::string>{"out.acf"});
        return;
    }
    EXPECT_FALSE(run.errors.empty()) << "no reason given";
    if (hadOldFile) {
        expectOldOutput(output);
        EXPECT_EQ(folderEntries(outputFolder), std::vector<std::string>{"out.acf"});
    } else {
        EXPECT_EQ(folderEntries(outputFolder), std::vector<std::string>{});
    }
}

struct DamagedCase {
    const char* name;
    std::function<std::string()> original;  // null: bytes() alone makes the file
    Damage damage;
    const char* extension;
    bool mayFinish;  // what is left can still make a file
};

TEST(DamagedInput, EndsWithAFileOrAReasonAndKeepsTheOldOutput) {
    const DamagedCase cases[] = {
        // Once a hang: the index at the front promises 8 s, the data stops after 36 KB.
        {"phone cut to 36 KB", phoneClip, cutTo(36 * 1024), "mp4", true},
        {"phone cut inside its index", phoneClip, cutTo(1500), "mp4", false},
        {"phone cut halfway", phoneClip, cutAtFraction(0.5), "mp4", true},
        {"phone missing its last bytes", phoneClip, cutAtFraction(0.98), "mp4", true},
        {"index last, cut before it", indexLastMp4, cutAtFraction(0.6), "mp4", false},
        {"avi cut mid-frame", avi, cutAtFraction(0.37), "avi", true},
        {"mpeg cut mid-stream", mpeg, cutAtFraction(0.55), "mpg", true},
        {"phone with a zeroed run", phoneClip, overwriteMiddle(64 * 1024, false), "mp4", true},
        // Opens and probes well, then not one frame decodes: the job itself fails.
        {"phone with its media data zeroed", phoneClip, zeroMediaData, "mp4", false},
        {"avi with noise in the middle", avi, overwriteMiddle(32 * 1024, true), "avi", true},
        {"mpeg with scattered bit flips", mpeg, flipBits(4099), "mpg", true},
        {"avi with two chunks swapped", avi, swapChunks(16 * 1024), "avi", true},
        {"mp4 with two chunks swapped", indexLastMp4, swapChunks(16 * 1024), "mp4", true},
        {"random bytes named .avi", nullptr, [](std::string) { return randomBytes(300000); }, "avi",
         false},
        {"a text file", nullptr, [](std::string) { return std::string("not a video\n"); }, "avi",
         false},
        {"an empty file", nullptr, [](std::string) { return std::string(); }, "mp4", false},
        {"video only", clips::videoOnly, [](std::string clip) { return clip; }, "mp4", false},
        {"audio only", clips::audioOnly, [](std::string clip) { return clip; }, "mp4", false},
    };
    TempDir dir;
    int index = 0;
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = dir.file("source" + std::to_string(index) + "." + c.extension);
        writeFile(source, c.damage(c.original ? readFile(c.original()) : std::string()));
        const std::string outputFolder = dir.file("out" + std::to_string(index++));
        std::filesystem::create_directory(outputFolder);
        writeFile(outputFolder + "/out.acf", kOldOutput);

        const Outcome run =
            encode({"--quiet", "--overwrite", source, outputFolder + "/out.acf"}, dir.path());
        ASSERT_TRUE(run.ended) << "still running after " << hangLimit.count() << " ms";
        if (c.mayFinish) {
            EXPECT_TRUE(run.status == 0 || run.status == 1 || run.status == 2) << run.status;
        } else {
            EXPECT_TRUE(run.status == 1 || run.status == 2) << run.status << run.errors;
        }
        expectOutcome(run, outputFolder, true);
    }
}

// Sources that are not regular files: reading them could block for good, so they are refused.
TEST(DamagedInput, SourceThatIsNoRegularFileIsRefusedAtOnce) {
    TempDir dir;
    const std::string fifo = dir.file("pipe.avi");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.file("out");
    std::filesystem::create_directory(folder);
    // Nobody ever writes into the pipe.
    const Outcome run = encode({"--quiet", fifo, folder + "/out.acf"}, dir.path());
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.status, 2);
    expectOutcome(run, folder, false);
}

TEST(DamagedInput, SourceThatCannotBeReadIsRefused) {
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads every file";
    TempDir dir;
    const std::string source = dir.file("locked.avi");
    writeFile(source, readFile(avi()));
    ASSERT_EQ(::chmod(source.c_str(), 0), 0);
    const std::string folder = dir.file("out");
    std::filesystem::create_directory(folder);
    const Outcome run = encode({"--quiet", source, folder + "/out.acf"}, dir.path());
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.status, 2);
    expectOutcome(run, folder, false);
}

}  // namespace
