// ardentcast-inspect --thumbnail as the desktop's thumbnailer entry runs it: generated .acf files
// of several shapes and profile counts at the sizes file managers ask for, each PNG read back by
// an independent decoder; damaged or foreign files, which must leave no picture behind; and
// hostile files, refused at once within the memory one thumbnail may take.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cli/inspect/ThumbnailCommand.h"
#include "container/AcfFormat.h"
#include "container/ByteEncoding.h"
#include "container/ContainerReader.h"
#include "container/ContainerWriter.h"
#include "tests/support/OldOutput.h"
#include "tests/support/PngProbe.h"
#include "tests/support/SourceClips.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestContentStream.h"
#include "tests/support/TestMedia.h"

namespace {

// The sanitizers map memory of their own: the thumbnailer's own memory is measured without them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Single quotes keep the shell from splitting or expanding a path. The text must hold no single
// quote of its own, since that would end the quoting early.
std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

struct CommandRun {
    int status;
    std::string output;  // standard output and standard error
};

// The program's path is quoted here, but the arguments go to the shell as they are, so callers
// quote each path they put in. Standard error is folded into standard output so that one string
// can show both that a run was silent and why it failed.
CommandRun run(const std::string& program, const std::string& arguments) {
    CommandRun result;
    result.status =
        runCommand(quoted(builtProgram(program)) + " " + arguments + " 2>&1", &result.output);
    return result;
}

// Encoded once per test program with this build's encoder; the folder goes when it ends.
const std::string& encoded(const std::string& name, const std::string& source,
                           const std::string& profiles) {
    // Both statics live until the test program ends, so a file made for one test serves the later
    // ones. The name alone is the key: a second call with the same name but another source or
    // other profiles would get the first file back.
    static TempDir folder;
    static std::map<std::string, std::string> made;
    auto found = made.find(name);
    if (found == made.end()) {
        const std::string path = folder.file(name);
        const CommandRun encode = run("ardentcast-encode", "--quiet --profiles " + profiles + " " +
                                                               quoted(source) + " " + quoted(path));
        // A function that returns a value cannot use ASSERT, so a failed encode is recorded here
        // and the path is still kept and returned. The tests that use the file then fail on it in
        // turn, with the encoder's own message shown once.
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
    // The expected shape is that of the largest profile in each file. Hence the same 4:3 clip
    // appears twice, as 432x336 when HiFi is among the profiles and as 240x192 when Modem is the
    // only one.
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
        // 512 is above the longer side of every case, and 256 above that of the 240x192 one, so
        // these sizes also cover pictures that must not be enlarged.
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
            // The requested size bounds the longer side, and a smaller picture keeps its own. For
            // 432x336 at 128 the longer side is 128 and the shorter 336 * 128 / 432 = 99.6. At 512
            // they stay 432 and 336.
            const int longer = std::min(size, std::max(c.width, c.height));
            const double shorter = static_cast<double>(std::min(c.width, c.height)) * longer /
                                   std::max(c.width, c.height);
            EXPECT_EQ(std::max(picture.width, picture.height), longer);
            // The exact shorter side is seldom whole, so rounding either way is accepted: 99 and
            // 100 both pass for 99.6.
            EXPECT_LE(std::abs(std::min(picture.width, picture.height) - shorter), 1.0);
            EXPECT_EQ(picture.width > picture.height, c.width > c.height);
            EXPECT_GT(picture.lumaSpread, 20.0) << "a blank picture";
            // The whole folder is compared, not just the picture's presence, so a temporary file
            // left by the thumbnailer fails the test. Each run writes over the picture of the run
            // before.
            EXPECT_EQ(folderEntries(out.path()), std::vector<std::string>{"thumbnail.png"})
                << "nothing else left beside it";
        }
    }
}

// Black for the first 2 s of 8: the first picture is black, and every keyframe from a tenth in
// shows the pattern.
TEST(Thumbnail, ShowsTheFirstKeyframeFromATenthIn) {
    // A tenth of 8 s is 0.8 s, which is still inside the black start. The test therefore rests on
    // the first keyframe at or after that moment lying beyond the 2 s mark.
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
    // The profile is found by its name, HiFi, and not by comparing lengths, so the file must have
    // been encoded with it. If the file cannot be read or has no such profile the range stays 0 to
    // 0, which the caller's ASSERT_LT(start, end) turns into a failure.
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

// The range is half open, and `to` must not exceed the size. XOR with a nonzero mask changes every
// byte in the range, whatever it held, and the length stays the same, so the offsets recorded in
// the file's header still hold.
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
    // The cases fail at successive stages: too few bytes, wrong magic, missing bytes, unreadable
    // codec headers, and headers that read well with no decodable picture after them. The last one
    // leaves the first 8000 bytes of the body intact so that the headers survive.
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
        // Status 1 means that the work failed. A wrong command line gives 2, as
        // RefusesAWrongCommandLine checks, so the two must stay distinct.
        EXPECT_EQ(thumbnail.status, 1) << thumbnail.output;
        EXPECT_NE(thumbnail.output.find(c.reason), std::string::npos) << thumbnail.output;
        expectOldOutput(png);
        EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"input.acf", "old.png"}));
    }
    // A missing file, a folder, and an output nobody can write (a folder under a regular file).
    const std::string fresh = folder.file("new.png");
    // The last output path depends on input.acf still lying there from the loop above. A path
    // below a regular file cannot be created by any user, root included, which permission bits
    // would not ensure.
    for (const std::string& arguments :
         {quoted(folder.file("missing.acf")) + " " + quoted(fresh),
          quoted(folder.path()) + " " + quoted(fresh),
          quoted(good) + " " + quoted(folder.file("input.acf/new.png"))}) {
        const CommandRun thumbnail = run("ardentcast-inspect", "--thumbnail 256 " + arguments);
        EXPECT_EQ(thumbnail.status, 1) << arguments << "\n" << thumbnail.output;
        EXPECT_FALSE(fileExists(fresh)) << arguments;
    }
}

// A run of the thumbnailer, with the most memory it held at once (its peak resident set).
struct MeasuredRun {
    // Stays -1 when the process could not be started or waited for, and is also -1 when a signal
    // ended it, so a crash cannot pass for a refusal with status 1.
    int status = -1;
    std::string errors;
    long peakBytes = 0;
};

// Forks and waits by itself instead of going through runCommand, because wait4 reports the
// resource use of exactly this child, with no shell in between. Standard error is kept for the
// checks and standard output is dropped.
MeasuredRun thumbnailMeasured(const std::string& input, const std::string& output) {
    MeasuredRun run;
    // The error text goes to a folder of its own, since the tests compare the complete listing of
    // the folder that holds the output.
    const TempDir said;
    const std::string errors = said.file("errors");
    // The path strings are built before the fork, so the child makes only system calls on ready
    // memory until it becomes the thumbnailer.
    const std::string program = builtProgram("ardentcast-inspect");
    const pid_t pid = ::fork();
    // The child does not return from this branch: execl replaces it, or _exit ends it with 127 and
    // skips the exit handlers and buffered output inherited from the test program.
    if (pid == 0) {
        // A file takes any amount of error text without a reader, whereas a full pipe would block
        // the child while the parent sits in wait4.
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int none = ::open("/dev/null", O_RDWR);
        ::dup2(none, 0);
        ::dup2(none, 1);
        ::dup2(err, 2);
        ::execl(program.c_str(), program.c_str(), "--thumbnail", "128", input.c_str(),
                output.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.errors = readFile(errors);
    // Linux states ru_maxrss in KiB, so it is multiplied by 1024 to compare with a bound in bytes.
    run.peakBytes = usage.ru_maxrss * 1024L;
    return run;
}

// The deciphered body of the profile of that name.
std::string plainBody(const std::string& path, const std::string& name) {
    // readBody deciphers and hands the body over in pieces, which are joined here. The result is
    // empty if no profile has the name.
    ContainerReader reader;
    EXPECT_TRUE(reader.open(path)) << reader.error();
    std::string body;
    for (std::size_t i = 0; i < reader.streams().size(); ++i) {
        if (reader.streams()[i].property("content-name") != name) continue;
        reader.readBody(i, [&body](const uint8_t* bytes, std::size_t n) {
            body.append(reinterpret_cast<const char*>(bytes), n);
            return true;
        });
    }
    return body;
}

// The body with its Theora identification header saying another coded frame and picture, the
// page's checksum mended, as a hostile file would have it.
std::string withTheoraSizes(std::string body, uint32_t frameWidth, uint32_t frameHeight,
                            uint32_t pictureWidth, uint32_t pictureHeight) {
    // A Theora identification header starts with the byte 0x80 and the word theora. Searching
    // backwards from it for OggS finds the page that carries it, whose checksum must be redone
    // after the edit.
    const std::size_t packet = body.find("\x80theora");
    const std::size_t page = body.rfind("OggS", packet);
    EXPECT_NE(packet, std::string::npos);
    auto* bytes = reinterpret_cast<unsigned char*>(body.data());
    // Writes the value big-endian in `length` bytes, counted from the start of the packet. For
    // example, 432 in three bytes becomes 00 01 B0.
    const auto put = [&](std::size_t at, uint32_t value, int length) {
        for (int i = 0; i < length; ++i) {
            bytes[packet + at + i] = static_cast<unsigned char>(value >> (8 * (length - 1 - i)));
        }
    };
    // Theora stores the coded frame in macroblocks of 16 pixels, so the frame sizes must be
    // multiples of 16. Two bytes hold at most 65535 blocks, which is the 1048560 pixels one case
    // claims. The picture sizes after them are plain pixels in three bytes.
    put(10, frameWidth / 16, 2);
    put(12, frameHeight / 16, 2);
    put(14, pictureWidth, 3);
    put(17, pictureHeight, 3);
    ogg_page header;
    // The ogg_page only points into the body, so the checksum is written in place. An Ogg page
    // header is 27 bytes plus one byte per segment, with the segment count in byte 26, and the
    // page's data length is the sum of those segment bytes. A single packet of 42 bytes gives a
    // header of 28 and a body of 42.
    header.header = bytes + page;
    header.header_len = 27 + bytes[page + 26];
    header.body = bytes + page + header.header_len;
    header.body_len = 0;
    for (int i = 0; i < bytes[page + 26]; ++i) header.body_len += bytes[page + 27 + i];
    // libogg discards a page whose checksum does not match, so without this the forged sizes would
    // not reach the checks under test.
    ogg_page_checksum_set(&header);
    return body;
}

// An .acf of one profile with this body, recording these properties.
std::string acfWith(const std::string& path, const std::string& body,
                    const std::vector<std::pair<std::string, std::string>>& properties) {
    ContainerWriter writer(path);
    auto stream = std::make_unique<TestContentStream>(
        "HiFi", 560000, std::vector<uint8_t>(body.begin(), body.end()));
    for (const auto& [key, value] : properties) stream->addProperty(key, value);
    writer.addStream(std::move(stream));
    EXPECT_EQ(writer.writeFile(), ContainerWriter::Result::Finished) << writer.lastError();
    return path;
}

// The file with the bytes at `at` replaced.
std::string patched(std::string file, std::size_t at, const std::string& bytes) {
    // As many bytes are overwritten as are put in, so the file keeps its size and all later
    // offsets stay valid.
    file.replace(at, bytes.size(), bytes);
    return file;
}

std::string int64Bytes(int64_t value) {
    std::string bytes(8, '\0');
    int64_t position = 0;
    putInt64(value, reinterpret_cast<uint8_t*>(bytes.data()), position);
    return bytes;
}

// The seek index body of the profile of that name.
std::pair<std::size_t, std::size_t> seekIndexOf(const std::string& path, const std::string& name) {
    ContainerReader reader;
    EXPECT_TRUE(reader.open(path)) << reader.error();
    // Two passes are needed because the index does not carry the profile's name: the first gets
    // the profile's content-id, the second finds the seek index whose content-ref-id equals it.
    // Without a match the range is 0 to 0, which the caller's ASSERT_LT rejects.
    std::string id;
    for (const auto& stream : reader.streams()) {
        if (stream.property("content-name") == name) id = *stream.property("content-id");
    }
    for (const auto& stream : reader.streams()) {
        if (stream.isSeekIndex() && stream.property("content-ref-id") == id) {
            return {static_cast<std::size_t>(stream.start), static_cast<std::size_t>(stream.end)};
        }
    }
    return {0, 0};
}

// Files made to take the thumbnailer's memory or time, each a small edit of a real file or a
// file made at once: every one is refused with its reason and leaves no picture, and no run,
// the largest picture a file may have included, takes more memory than a thumbnail may.
TEST(Thumbnail, RefusesHostileFilesAtOnceWithinItsMemory) {
    const std::string good = encoded("four-three.acf", clips::avi(), "Modem,LoFi,HiFi");
    const std::string hifi = plainBody(good, "HiFi");
    // These match the real HiFi picture, so in the cases that use them the forged Theora header is
    // the one thing out of place.
    const std::vector<std::pair<std::string, std::string>> recorded = {
        {"video-width", "432"}, {"video-height", "336"}, {"content-duration", "2000"}};
    const auto [indexStart, indexEnd] = seekIndexOf(good, "HiFi");
    // An index body has a 24 byte head and entries of 28 bytes. Being longer than 24 + 28 means at
    // least two entries, so the patches below fall inside it.
    ASSERT_LT(indexStart + 24 + 28, indexEnd);
    TempDir folder;
    const std::string input = folder.file("input.acf");
    struct Case {
        const char* name;
        std::function<void()> make;  // writes input
        const char* reason;
    };
    const Case cases[] = {
        {"a Theora header claiming the largest frame Theora can code",
         [&] {
             acfWith(input, withTheoraSizes(hifi, 1048560, 1048560, 1048560, 1048560), recorded);
         },
         "picture of 1048560x1048560 is beyond the largest picture"},
        {"a Theora header claiming a picture beyond the largest area",
         [&] { acfWith(input, withTheoraSizes(hifi, 8192, 8192, 8192, 8192), recorded); },
         "picture of 8192x8192 is beyond the largest picture"},
        {"a Theora picture other than the profile records",
         [&] { acfWith(input, withTheoraSizes(hifi, 432, 336, 400, 300), recorded); },
         "picture of 400x300 is not the 432x336 the profile records"},
        {"a Theora frame far larger than its picture",
         [&] { acfWith(input, withTheoraSizes(hifi, 2048, 2048, 432, 336), recorded); },
         "frame of 2048x2048 is larger than its picture needs"},
        {"a profile claiming a huge picture",
         [&] {
             acfWith(input, hifi, {{"video-width", "1048560"}, {"video-height", "1048560"}});
         },
         "video-width \"1048560\" is not a whole number from 0 to 8192"},
        {"a width whose area overflows",
         [&] {
             // Multiplying this width by 256 would overflow 64 bits, so the side has to be refused
             // by its own range before an area is computed.
             acfWith(input, hifi,
                     {{"video-width", "9223372036854775807"}, {"video-height", "256"}});
         },
         "video-width \"9223372036854775807\" is not a whole number"},
        {"a header of 64 MiB",
         [&] {
             writeFile(input, patched(readFile(good), 14, int64Bytes(64 << 20)));
             // The file is made as long as its header claims, plus 524288 bytes, so that the limit
             // on headers is what refuses it and not a claim that exceeds the file size.
             std::filesystem::resize_file(input, (64 << 20) + 524288);
         },
         "header length 67108864 is beyond the 1048576 bytes a header may take"},
        {"a seek entry at the largest time",
         [&] {
             // The time is the last field of an entry, after an 8 byte offset, a 4 byte serial
             // number and an 8 byte position. So 24 + 20 is the time of entry 0.
             writeFile(input, patched(readFile(good), indexStart + 24 + 20, int64Bytes(INT64_MAX)));
         },
         "at 9223372036854775807 ms lies outside the stream's"},
        {"a seek index claiming too many entries",
         [&] {
             // The count occupies bytes 20 to 23 of the index. 0x000F4241 is 1000001, and the
             // explicit length of 4 is needed because the text begins with a zero byte.
             writeFile(input, patched(readFile(good), indexStart + 20,
                                      std::string("\x00\x0f\x42\x41", 4)));
         },
         "seek index holds 1000001 entries, more than the 1000000"},
    };
    const long bound = ThumbnailCommand::kMemoryCap;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const std::string png = folder.file("old.png");
        writeFile(png, kOldOutput);
        const MeasuredRun run = thumbnailMeasured(input, png);
        EXPECT_EQ(run.status, 1) << run.errors;
        EXPECT_NE(run.errors.find(c.reason), std::string::npos) << run.errors;
        // One newline means one line of explanation, without extra messages from the libraries
        // underneath.
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        expectOldOutput(png);
        EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"input.acf", "old.png"}));
        if (!kSanitized) {
            EXPECT_LT(run.peakBytes, bound) << run.peakBytes / 1024 / 1024 << " MiB";
        }
        std::printf("[ MEMORY   ] %s: %ld MiB\n", c.name, run.peakBytes >> 20);
    }

    // The largest picture a file may have, in the chroma layout that takes the most memory.
    const int width = 4096;
    const int height = 2048;
    // Ties the picture to the limit: 4096 * 2048 = 8388608. If the limit changes, this stops the
    // test until the sizes and the generated clip are changed with it.
    ASSERT_EQ(int64_t{width} * height, AcfFormat::Limit::kLargestPictureArea);
    // With yuv444p all three planes have full size, 3 bytes per pixel against 1.5 for 4:2:0, so
    // one frame alone takes 24 MiB.
    const std::string largest = testMedia("largest-picture-4096x2048.ogv",
                                          "-f lavfi -i testsrc2=size=4096x2048:rate=1:duration=1 "
                                          "-frames:v 1 -c:v libtheora -pix_fmt yuv444p -q:v 5 "
                                          "-f ogg");
    acfWith(input, readFile(largest),
            {{"video-width", std::to_string(width)}, {"video-height", std::to_string(height)}});
    const std::string png = folder.file("largest.png");
    const MeasuredRun run = thumbnailMeasured(input, png);
    ASSERT_EQ(run.status, 0) << run.errors;
    const PngProbe picture = PngProbe::of(png);
    EXPECT_TRUE(picture.valid);
    EXPECT_EQ(picture.width, 128);
    EXPECT_EQ(picture.height, 64);
    if (!kSanitized) {
        EXPECT_LT(run.peakBytes, bound) << run.peakBytes / 1024 / 1024 << " MiB";
    }
    std::printf("[ MEMORY   ] the largest picture: %ld MiB\n", run.peakBytes >> 20);
}

TEST(Thumbnail, RefusesAWrongCommandLine) {
    TempDir folder;
    const std::string png = quoted(folder.file("t.png"));
    // No such file is ever created. A missing input would give status 1, so the status 2 expected
    // below also shows that the arguments are judged before any file is opened.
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
