/*
 * Builds one small container file with ContainerWriter and checks what the ardentcast-inspect
 * program, run through the shell as its own process, makes of it: text report, JSON report,
 * extracted body and exit status. The file is written on first use and shared by the tests, which
 * damage only copies of its bytes. Expected sizes and offsets come from the written file itself,
 * so they follow the clip and the header. Status 0 stands for success, 1 for a file that cannot be
 * read and 2 for wrong usage.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "container/ByteEncoding.h"
#include "container/ContainerReader.h"
#include "container/ContainerWriter.h"
#include "tests/support/SourceClips.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestContentStream.h"
#include "tests/support/TestMedia.h"

namespace {

// A real Theora + Vorbis Ogg file, stored as the body of the sample's first profile.
const std::string& clipBytes() {
    // Read once and kept, because the clip is both the writer's input and the expected result of
    // extraction.
    static const std::string bytes = readFile(clips::theoraOgg());
    return bytes;
}

// The member order matters: path is initialised from dir, so dir has to be declared first.
struct Sample {
    TempDir dir;
    std::string path = dir.file("sample.acf");
    std::string bytes;
    int64_t headerLength = 0;
};

// Writes the file, reads it back whole and takes the header length from it. Two content streams go
// in, but the tests expect four in the file: each also gets a seek index stream, and stream 2 is
// one of those.
bool fillSample(Sample& s) {
    ContainerWriter writer(s.path);
    writer.setProperty("vendor", "Pelloria Labs");
    // Quotes, a backslash, a control character and a byte that is not UTF-8.
    writer.setProperty("note", "say \"hi\" \\ \x01 caf\xE9");
    const std::string& clip = clipBytes();
    writer.addStream(std::make_unique<TestContentStream>(
        "LoFi", 296000, std::vector<uint8_t>(clip.begin(), clip.end()),
        std::vector<SeekEntry>{{0, 1, 0, 0}, {200, 0, 100, 4}}));
    // No seek entries are given here, hence the report's count of 0; the two entries above give
    // its count of 2.
    writer.addStream(std::make_unique<TestContentStream>("Modem", 52000, oggLikeBody(700)));
    EXPECT_EQ(writer.writeFile(), ContainerWriter::Result::Finished) << writer.lastError();
    s.bytes = readFile(s.path);
    // The header length is a 64-bit number in bytes 14 to 21. The flip test relies on that when it
    // damages byte 17.
    int64_t position = 14;
    s.headerLength = getInt64(reinterpret_cast<const uint8_t*>(s.bytes.data()), position);
    return true;
}

// Written once per test program; its folder goes when the program ends.
const Sample& sample() {
    static Sample made;
    // As a static, this runs fillSample a single time, however many tests ask for the sample.
    static const bool filled = fillSample(made);
    EXPECT_TRUE(filled);
    return made;
}

struct InspectRun {
    int status;
    std::string out;
    std::string err;
};

// Arguments are pasted into a shell command as they stand, so paths in them must already be
// quoted. Standard error goes through a file, which has to be read before scratch goes out of
// scope and takes its folder along.
InspectRun inspect(const std::string& arguments) {
    TempDir scratch;
    const std::string errPath = scratch.file("stderr");
    InspectRun run;
    run.status = runCommand(
        "'" + builtProgram("ardentcast-inspect") + "' " + arguments + " 2>'" + errPath + "'",
        &run.out);
    run.err = readFile(errPath);
    return run;
}

// Nothing inside the path is escaped, so it must not contain a single quote.
std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

// Just enough of a JSON parser to tell a well-formed document from a broken one.
class JsonChecker {
public:
    // Keeps a reference, not a copy, so the string has to outlive the checker.
    explicit JsonChecker(const std::string& text) : text_(text) {}
    // Only white space may surround the object: a closing newline passes, a second object or a
    // stray message after it fails.
    bool wholeObject() {
        skipSpace();
        if (peek() != '{' || !value()) return false;
        skipSpace();
        return position_ == text_.size();
    }

private:
    // Gives NUL past the end, which matches none of the characters the parser looks for, so
    // truncated text fails.
    char peek() const { return position_ < text_.size() ? text_[position_] : '\0'; }
    void skipSpace() {
        while (position_ < text_.size() && std::isspace(static_cast<unsigned char>(peek()))) {
            ++position_;
        }
    }
    bool literal(const char* word) {
        const std::string w(word);
        if (text_.compare(position_, w.size(), w) != 0) return false;
        position_ += w.size();
        return true;
    }
    // Starts on the opening quote and ends after the closing one. Raw control bytes, unknown
    // escapes and broken UTF-8 are refused, which is how a property value copied without escaping
    // would show up.
    bool string() {
        if (peek() != '"') return false;
        ++position_;
        while (position_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[position_++]);
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c == '\\') {
                // For a backslash at the very end this is NUL, which find does not match against
                // the string's terminator, so it is refused.
                const char e = peek();
                ++position_;
                if (e == 'u') {
                    for (int i = 0; i < 4; ++i, ++position_) {
                        if (!std::isxdigit(static_cast<unsigned char>(peek()))) return false;
                    }
                } else if (std::string("\"\\/bfnrt").find(e) == std::string::npos) {
                    return false;
                }
            } else if (c >= 0x80) {
                // A lead byte and its continuation bytes.
                int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
                // Bytes 0x80 to 0xBF cannot start a character. The sample's 0xE9, if copied raw,
                // would count as a lead byte wanting two more, but the closing quote after it,
                // 0x22, masks to 0x00 instead of 0x80 and fails below.
                if (extra < 0) return false;
                for (; extra > 0; --extra, ++position_) {
                    if ((static_cast<unsigned char>(peek()) & 0xC0) != 0x80) return false;
                }
            }
        }
        return false;
    }
    // Accepts integers only: on 1.5 it stops at the point, and the caller then finds neither a
    // comma nor a closing bracket. No digits, or a lone minus sign, fail as well.
    bool number() {
        const std::size_t start = position_;
        if (peek() == '-') ++position_;
        while (std::isdigit(static_cast<unsigned char>(peek()))) ++position_;
        return position_ > start && text_[position_ - 1] != '-';
    }
    bool value() {
        skipSpace();
        const char c = peek();
        if (c == '{') return sequence('}', true);
        if (c == '[') return sequence(']', false);
        if (c == '"') return string();
        if (c == 't') return literal("true");
        if (c == 'f') return literal("false");
        if (c == 'n') return literal("null");
        return number();
    }
    // Starts on the opening bracket. Members go back through value(), so nesting is followed by
    // recursion. A trailing comma fails, because after a comma another key or value must follow.
    bool sequence(char close, bool object) {
        ++position_;
        skipSpace();
        if (peek() == close) {
            ++position_;
            return true;
        }
        while (true) {
            skipSpace();
            if (object) {
                if (!string()) return false;
                skipSpace();
                if (peek() != ':') return false;
                ++position_;
            }
            if (!value()) return false;
            skipSpace();
            if (peek() == close) {
                ++position_;
                return true;
            }
            if (peek() != ',') return false;
            ++position_;
        }
    }

    const std::string& text_;
    std::size_t position_ = 0;
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(Inspect, PrintsHeaderPropertiesAndStreams) {
    const Sample& s = sample();
    const InspectRun run = inspect(quoted(s.path));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Each line is only searched for, so their order is not checked. Body 0 must begin where the
    // header ends and be exactly as long as the clip.
    for (const std::string& line : {
             std::string("magic: hframe\n"),
             std::string("header fields: 1 5 1\n"),
             "header length: " + std::to_string(s.headerLength) + " bytes\n",
             "file size: " + std::to_string(s.bytes.size()) + " bytes\n",
             std::string("  vendor=Pelloria Labs\n"),
             // A byte that is no UTF-8 (Latin-1) is escaped like a control byte.
             std::string("  note=say \"hi\" \\ \\x01 caf\\xe9\n"),
             std::string("  feature-mask=0000000000000000-0000000000000000-0000000000000000\n"),
             std::string("streams: 4\n"),
             "stream 0: body " + std::to_string(s.headerLength) + " to " +
                 std::to_string(s.headerLength + static_cast<int64_t>(clipBytes().size())),
             std::string("  content-name=LoFi\n"),
             std::string("  content-type=zephra-av-seek-index\n"),
             std::string("  seek index entries: 2\n"),
             std::string("  seek index entries: 0\n"),
         }) {
        EXPECT_TRUE(contains(run.out, line)) << "missing: " << line << "\nin:\n" << run.out;
    }
}

TEST(Inspect, JsonIsOneWellFormedObjectWithTheSameFacts) {
    const Sample& s = sample();
    const InspectRun run = inspect("--json " + quoted(s.path));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(JsonChecker(run.out).wholeObject()) << run.out;
    for (const std::string& part : {
             "\"headerLength\":" + std::to_string(s.headerLength),
             "\"fileSize\":" + std::to_string(s.bytes.size()),
             std::string("\"headerFields\":[1,5,1]"),
             std::string("{\"key\":\"vendor\",\"value\":\"Pelloria Labs\"}"),
             std::string("{\"key\":\"note\",\"value\":\"say \\\"hi\\\" \\\\ \\u0001 caf\\u00e9\"}"),
             std::string("\"seekIndexEntries\":2"),
             std::string("{\"key\":\"content-name\",\"value\":\"Modem\"}"),
         }) {
        EXPECT_TRUE(contains(run.out, part)) << "missing: " << part << "\nin:\n" << run.out;
    }
}

TEST(Inspect, ExtractWritesThePlainOggThatPlayersOpen) {
    const Sample& s = sample();
    TempDir dir;
    const std::string out = dir.file("profile.ogg");
    const InspectRun run = inspect("--extract 0 " + quoted(out) + " " + quoted(s.path));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(out), clipBytes());
    std::string codecs;
    ASSERT_EQ(
        runCommand("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + quoted(out),
                   &codecs),
        0);
    EXPECT_TRUE(contains(codecs, "theora")) << codecs;
    EXPECT_TRUE(contains(codecs, "vorbis")) << codecs;
}

TEST(Inspect, UsageErrorsExitWithTwo) {
    const Sample& s = sample();
    TempDir dir;
    const std::string out = quoted(dir.file("x.ogg"));
    const std::string file = quoted(s.path);
    // Streams 0 to 3 exist, so 4 is the first number out of range. Asking for it, or for a seek
    // index, counts as wrong usage and not as a bad file.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"no arguments", ""},
        {"unknown option", "--verbose " + file},
        {"two files", file + " " + file},
        {"extract without its arguments", file + " --extract"},
        {"extract with a bad number", "--extract one " + out + " " + file},
        {"json together with extract", "--json --extract 0 " + out + " " + file},
        {"no such stream", "--extract 4 " + out + " " + file},
        {"seek index stream", "--extract 2 " + out + " " + file},
    };
    for (const auto& [name, arguments] : cases) {
        SCOPED_TRACE(name);
        const InspectRun run = inspect(arguments);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_TRUE(contains(run.err, "usage:")) << run.err;
        EXPECT_FALSE(fileExists(dir.file("x.ogg")));
    }
    EXPECT_EQ(inspect("--help").status, 0);
}

// Searching backwards from position 0 can match only at the very start, so the message must begin
// with the program name and the path.
void expectRefused(const std::string& bytes, const std::string& what) {
    TempDir dir;
    writeFile(dir.file("bad.acf"), bytes);
    const InspectRun run = inspect(quoted(dir.file("bad.acf")));
    EXPECT_EQ(run.status, 1) << what << ": " << run.out;
    // One line naming the program and the file, then the reason.
    EXPECT_EQ(run.err.rfind("ardentcast-inspect: " + dir.file("bad.acf") + ": ", 0), 0u)
        << what << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << what << ": " << run.err;
}

TEST(Inspect, InvalidFilesExitWithOneAndAReason) {
    const Sample& s = sample();
    expectRefused("", "empty file");
    expectRefused("not an acf file at all, but long enough to hold the fixed header fields....",
                  "text file");
    // The cuts fall before the header length field, at byte 64, one byte short of the full header,
    // 100 bytes after it, and one byte short of the whole file, so even a missing byte of padding
    // must be noticed.
    for (const std::size_t length :
         {std::size_t{10}, std::size_t{64}, static_cast<std::size_t>(s.headerLength) - 1,
          static_cast<std::size_t>(s.headerLength) + 100, s.bytes.size() - 1}) {
        expectRefused(s.bytes.substr(0, length), "truncated to " + std::to_string(length));
    }
    // Flips the reader always notices: magic, constant fields, header length, the start of an
    // AV body (no longer Ogg once deciphered), a seek index magic, the padding.
    ContainerReader reader;
    ASSERT_TRUE(reader.open(s.path)) << reader.error();
    const auto start = [&reader](std::size_t i) {
        return static_cast<std::size_t>(reader.streams()[i].start);
    };
    for (const std::size_t position : {std::size_t{0}, std::size_t{7}, std::size_t{17}, start(0),
                                       start(1) + 2, start(2) + 5, s.bytes.size() - 1}) {
        std::string flipped = s.bytes;
        // XOR with 0x10 turns over one bit, so the byte is sure to differ whatever it held.
        flipped[position] = static_cast<char>(flipped[position] ^ 0x10);
        expectRefused(flipped, "flip at " + std::to_string(position));
    }
    const InspectRun missing = inspect(quoted(s.dir.file("absent.acf")));
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(contains(missing.err, "No such file or directory")) << missing.err;
}

TEST(Inspect, ScatteredBitFlipsNeverCrashIt) {
    const Sample& s = sample();
    TempDir dir;
    const std::string path = dir.file("flipped.acf");
    const std::size_t header = static_cast<std::size_t>(s.headerLength);
    // Positions and bits are computed, not random, so a failure can be repeated. With i = 2 the
    // flip hits bit 2 of byte 74 modulo the header length; with i = 3 it hits bit 3 of a byte
    // after the header.
    for (int i = 0; i < 40; ++i) {
        // Half inside the header, half spread over bodies and padding.
        const std::size_t position = i % 2 == 0 ? (static_cast<std::size_t>(i) * 37) % header
                                                : header + (static_cast<std::size_t>(i) * 104729) %
                                                               (s.bytes.size() - header);
        std::string flipped = s.bytes;
        flipped[position] = static_cast<char>(flipped[position] ^ (1 << (i % 8)));
        writeFile(path, flipped);
        const InspectRun run = inspect("--json " + quoted(path));
        // A flip may go unnoticed or be refused, and both are fine. Another status would mean a
        // crash or a usage error.
        EXPECT_TRUE(run.status == 0 || run.status == 1)
            << "flip at " << position << " gave status " << run.status << ": " << run.err;
    }
}

}  // namespace
