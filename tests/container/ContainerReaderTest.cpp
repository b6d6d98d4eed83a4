/*
 * Tests the container reader against files that the real writer produces and the tests then
 * damage. writtenFile supplies one good file, and small helpers alter it: withHeader unscrambles,
 * edits and scrambles the header, while withSeekIndex and putAt overwrite bytes at known offsets.
 * expectRefused then opens the result from memory and checks that it is turned down for the stated
 * reason. Files built to sit just beyond or exactly at a limit come from writtenWith and
 * emptyStreams. Many cases rely on the order of streams in the good file: LoFi, Modem, Modem's
 * seek index, LoFi's seek index.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "container/AcfFormat.h"
#include "container/ByteEncoding.h"
#include "container/ContainerReader.h"
#include "container/ContainerWriter.h"
#include "container/HeaderScrambler.h"
#include "tests/support/MemoryTarget.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestContentStream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One finished file with two AV streams and their seek indexes, written once for all tests.
const Bytes& writtenFile() {
    // Built on first use and then shared, so tests that damage it work on a copy. The bytes are
    // read back before the lambda returns, as the temporary folder goes with it.
    static const Bytes file = [] {
        TempDir dir;
        const std::string path = dir.file("sample.acf");
        ContainerWriter writer(path);
        writer.setProperty("vendor", "Pelloria Labs");
        // A seek entry lists the offset in the body, the track's serial number, the position in
        // that track and the time in ms. Modem has a body of 3000 bytes and three entries, and the
        // cases below use those numbers.
        auto modem = std::make_unique<TestContentStream>(
            "Modem", 52000, oggLikeBody(3000),
            std::vector<SeekEntry>{{0, 1, 0, 0}, {1000, 0, 4410, 100}, {2000, 1, 25, 1000}});
        auto lofi = std::make_unique<TestContentStream>("LoFi", 296000, oggLikeBody(5000),
                                                        std::vector<SeekEntry>{{4000, 1, 0, 0}});
        writer.addStream(std::move(modem));
        writer.addStream(std::move(lofi));
        EXPECT_EQ(writer.writeFile(), ContainerWriter::Result::Finished) << writer.lastError();
        const std::string text = readFile(path);
        return Bytes(text.begin(), text.end());
    }();
    return file;
}

// The header length is a 64-bit number at byte 14, in the part of the header that is not
// scrambled.
int64_t headerLengthOf(const Bytes& file) {
    int64_t position = 14;
    return getInt64(file.data(), position);
}

// Changes the file's header as it reads unscrambled, then scrambles it again with its own key.
Bytes withHeader(Bytes file, const std::function<void(Bytes& header)>& change) {
    const int64_t length = headerLengthOf(file);
    Bytes header(file.begin(), file.begin() + length);
    const HeaderScrambler scrambler(file.data() + 24);
    scrambler.unscramble(header.data() + 64, length - 64);
    change(header);
    scrambler.scramble(header.data() + 64, static_cast<int64_t>(header.size()) - 64);
    file.erase(file.begin(), file.begin() + length);
    file.insert(file.begin(), header.begin(), header.end());
    return file;
}

// Position of a text in the unscrambled header (property entries are plain text there).
std::size_t find(const Bytes& header, const std::string& text) {
    const auto at = std::search(header.begin(), header.end(), text.begin(), text.end());
    EXPECT_NE(at, header.end()) << text;
    return static_cast<std::size_t>(at - header.begin());
}

// Offset of the stream table entry of stream `index`.
std::size_t entryPosition(const Bytes& header, int index) {
    // Property sets vary in length, so the entries before have to be walked. After the 64 fixed
    // bytes come the container's properties, a 4 byte stream count and then the entries, each with
    // an 8 byte start, an 8 byte end and its own properties. For index 0 the result is thus right
    // behind the count.
    int64_t position = 64;
    PropertySet skipped;
    skipped.deserialize(header.data(), position);
    position += 4;
    for (int i = 0; i < index; ++i) {
        position += 16;
        PropertySet stream;
        stream.deserialize(header.data(), position);
    }
    return static_cast<std::size_t>(position);
}

// putInt64 advances the position it is given, so a local copy is passed and the caller's value
// stays put.
void putAt(Bytes& bytes, std::size_t position, int64_t value) {
    int64_t p = static_cast<int64_t>(position);
    putInt64(value, bytes.data(), p);
}

void replaceText(Bytes& bytes, const std::string& from, const std::string& to) {
    // Equal lengths keep every later offset and the header length valid, so that the changed text
    // is the only damage.
    ASSERT_EQ(from.size(), to.size());
    std::copy(to.begin(), to.end(), bytes.begin() + static_cast<std::ptrdiff_t>(find(bytes, from)));
}

// The reader refuses file with a one-line reason that contains reason.
void expectRefused(const Bytes& file, const std::string& reason) {
    ContainerReader reader;
    EXPECT_FALSE(reader.openMemory(file.data(), file.size()));
    EXPECT_NE(reader.error().find(reason), std::string::npos) << reader.error();
    // A reason is meant to be shown as a single line, so this holds for every refusal tested here.
    EXPECT_EQ(reader.error().find('\n'), std::string::npos);
}

TEST(ContainerReader, ReadsWhatTheWriterWrote) {
    const Bytes& file = writtenFile();
    ContainerReader reader;
    ASSERT_TRUE(reader.openMemory(file.data(), file.size())) << reader.error();
    EXPECT_EQ(reader.fieldAt6(), 1);
    EXPECT_EQ(reader.fieldAt10(), 5);
    EXPECT_EQ(reader.fieldAt22(), 1);
    EXPECT_EQ(reader.headerLength(), headerLengthOf(file));
    EXPECT_TRUE(
        std::equal(reader.scrambleKey().begin(), reader.scrambleKey().end(), file.begin() + 24));
    // Two AV streams and a seek index for each. Though Modem was added first, LoFi comes first in
    // the file.
    ASSERT_EQ(reader.streams().size(), 4u);
    EXPECT_EQ(reader.streams()[0].property("content-name"), "LoFi");
    EXPECT_TRUE(reader.streams()[0].isAV());
    EXPECT_TRUE(reader.streams()[3].isSeekIndex());
    EXPECT_FALSE(reader.streams()[0].seekEntries);
    ASSERT_TRUE(reader.streams()[2].seekEntries);
    EXPECT_EQ(*reader.streams()[2].seekEntries,
              (std::vector<SeekEntry>{{0, 1, 0, 0}, {1000, 0, 4410, 100}, {2000, 1, 25, 1000}}));
    // Bodies: 3000 + 5000 + (24 + 3 * 28) + (24 + 28) = 8160 bytes; 516128 short of 524288,
    // which rounds up to 505 blocks.
    EXPECT_EQ(reader.paddingLength(), 505 * 1024);

    // The same through the file, and a body read in pieces comes out deciphered.
    TempDir dir;
    writeFile(dir.file("copy.acf"), std::string(file.begin(), file.end()));
    ContainerReader fromFile;
    ASSERT_TRUE(fromFile.open(dir.file("copy.acf"))) << fromFile.error();
    Bytes body;
    // Stream 1 is Modem, so the 3000 plain bytes given to the writer must come back, although they
    // are stored enciphered.
    ASSERT_TRUE(fromFile.readBody(1, [&body](const uint8_t* bytes, std::size_t n) {
        body.insert(body.end(), bytes, bytes + n);
        return true;
    }));
    EXPECT_EQ(body, oggLikeBody(3000));
}

// A reader that jumps to a seek entry gets the same bytes as one that read up to it.
TEST(ContainerReader, ReadsABodyFromAnyOffset) {
    const Bytes& file = writtenFile();
    ContainerReader reader;
    ASSERT_TRUE(reader.openMemory(file.data(), file.size())) << reader.error();
    const Bytes whole = oggLikeBody(3000);
    // Inside the key and on its edges (8 bytes), the last byte, the end, and past it.
    for (const int64_t from : {0, 1, 7, 8, 9, 1000, 2999, 3000}) {
        Bytes tail;
        ASSERT_TRUE(reader.readBody(
            1,
            [&tail](const uint8_t* bytes, std::size_t n) {
                tail.insert(tail.end(), bytes, bytes + n);
                return true;
            },
            from))
            << from;
        EXPECT_EQ(tail, Bytes(whole.begin() + from, whole.end())) << from;
    }
    // One before the first valid offset and one after the last, as 3000 itself is allowed.
    for (const int64_t outside : {-1, 3001}) {
        EXPECT_FALSE(reader.readBody(
            1, [](const uint8_t*, std::size_t) { return true; }, outside));
        EXPECT_NE(reader.error().find("outside the body"), std::string::npos) << reader.error();
    }
}

TEST(ContainerReader, RefusesDamagedFilesWithAReason) {
    const Bytes& good = writtenFile();
    const int64_t headerLength = headerLengthOf(good);
    struct Case {
        const char* name;
        std::function<Bytes()> make;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"empty file", [] { return Bytes(); }, "too short"},
        {"wrong magic",
         [&] {
             Bytes f = good;
             f[0] = 'H';
             return f;
         },
         "wrong magic"},
        {"unknown header field",
         [&] {
             Bytes f = good;
             // Byte 13 is the lowest byte of the field at byte 10, so the field reads 6 in place
             // of the 5 the format has there.
             f[13] = 6;
             return f;
         },
         "unsupported header fields"},
        {"header longer than the file",
         [&] {
             Bytes f = good;
             putAt(f, 14, static_cast<int64_t>(f.size()) + 1);
             return f;
         },
         "exceeds the file size"},
        {"header length too small",
         [&] {
             Bytes f = good;
             // 70 leaves 6 bytes after the fixed 64, while even a header without streams needs 11:
             // 4 for an empty property set, 4 for the count and 3 for the end marker.
             putAt(f, 14, 70);
             return f;
         },
         "too small"},
        {"negative header length",
         [&] {
             Bytes f = good;
             // A negative length must be caught as a signed number, because as an unsigned size it
             // would be enormous.
             putAt(f, 14, -1);
             return f;
         },
         "too small"},
        {"stream count too large",
         [&] {
             return withHeader(good, [](Bytes& h) {
                 // The count lies in the 4 bytes before the first entry. At 20 bytes or more per
                 // entry, 1000 streams need 20000 bytes. The count is also above the limit of 256,
                 // yet the reason expected is the lack of room, so that check comes first.
                 int64_t p = static_cast<int64_t>(entryPosition(h, 0)) - 4;
                 putInt32(1000, h.data(), p);
             });
         },
         "does not fit"},
        {"gap before the first body",
         [&] {
             // The first body has to start exactly where the header ends, so a single byte of
             // distance is refused.
             return withHeader(good,
                               [&](Bytes& h) { putAt(h, entryPosition(h, 0), headerLength + 1); });
         },
         "without gaps"},
        {"body ending before it starts",
         [&] {
             return withHeader(
                 good, [&](Bytes& h) { putAt(h, entryPosition(h, 0) + 8, headerLength - 1); });
         },
         "before it starts"},
        {"body ending beyond the file",
         [&] {
             return withHeader(good, [&](Bytes& h) {
                 // Stream 3 is the last one, so its end is checked against the file itself and not
                 // against a following body.
                 putAt(h, entryPosition(h, 3) + 8, static_cast<int64_t>(good.size()) + 1);
             });
         },
         "beyond the end of the file"},
        {"end marker damaged", [&] { return withHeader(good, [](Bytes& h) { h.back() = 'x'; }); },
         "end marker"},
        {"property length running past the header",
         [&] {
             return withHeader(good, [](Bytes& h) {
                 // The two bytes before the key hold a length, and 0x7F in the upper one makes it
                 // at least 0x7F00 = 32512 bytes, more than the header has left.
                 const std::size_t at = find(h, "vendor=") - 2;
                 h[at] = 0x7F;
             });
         },
         "container properties are damaged"},
        {"bytes after the padding",
         [&] {
             Bytes f = good;
             f.push_back(0);
             return f;
         },
         "unexpected bytes after its padding"},
        {"padding not zero",
         [&] {
             Bytes f = good;
             // The last five bytes are well inside the padding, which has to be zero throughout.
             f[f.size() - 5] = 1;
             return f;
         },
         "padding is not zero"},
        {"wrong encryption key",
         [&] {
             return withHeader(good, [](Bytes& h) {
                 // The last key byte is the first one applied.
                 const std::size_t at = find(h, "encryption-key=") + 15 + 15;
                 // The first 15 skips the text encryption-key= and the second reaches the last of
                 // 16 hexadecimal digits, part of key byte 7. That byte is applied to body byte 0,
                 // so the O of OggS comes out wrong. Choosing between 0 and 1 makes sure that the
                 // digit really changes.
                 h[at] = h[at] == '0' ? '1' : '0';
             });
         },
         "does not decipher to Ogg pages"},
        {"encryption key not hexadecimal",
         [&] {
             return withHeader(good, [](Bytes& h) { h[find(h, "encryption-key=") + 15] = 'g'; });
         },
         "not hexadecimal"},
        {"unknown encryption mode",
         [&] { return withHeader(good, [](Bytes& h) { replaceText(h, "=crx", "=rot"); }); },
         "unsupported encryption-mode"},
        {"seek index pointing at no stream",
         [&] {
             return withHeader(
                 good, [](Bytes& h) { replaceText(h, "content-ref-id=0", "content-ref-id=7"); });
         },
         "refers to no AV stream"},
        {"seek index magic",
         [&] {
             Bytes f = good;
             // A second reader on the good file supplies the place of the index body. Seek indexes
             // are stored without encipherment, so the byte can be set directly in the file.
             ContainerReader r;
             EXPECT_TRUE(r.openMemory(good.data(), good.size()));
             f[static_cast<std::size_t>(r.streams()[2].start)] = 'X';
             return f;
         },
         "seek index has a wrong magic"},
        {"seek index count not matching its length",
         [&] {
             Bytes f = good;
             ContainerReader r;
             EXPECT_TRUE(r.openMemory(good.data(), good.size()));
             // Byte 23 is the lowest byte of the entry count. Four entries would need 24 + 4 * 28
             // = 136 bytes, while the three present fill 108.
             f[static_cast<std::size_t>(r.streams()[2].start) + 23] = 4;
             return f;
         },
         "do not fill"},
        {"seek entry outside its body",
         [&] {
             Bytes f = good;
             ContainerReader r;
             EXPECT_TRUE(r.openMemory(good.data(), good.size()));
             // Offset 24 + 28 is where entry 1 begins, with its position in the body. The body has
             // 3000 bytes, so 2999 is the last valid one and 3000 is just outside.
             putAt(f, static_cast<std::size_t>(r.streams()[2].start) + 24 + 28, 3000);
             return f;
         },
         "outside the body"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectRefused(c.make(), c.reason);
    }
}

TEST(ContainerReader, EveryTruncationIsRefused) {
    const Bytes& good = writtenFile();
    const auto headerLength = static_cast<std::size_t>(headerLengthOf(good));
    std::vector<std::size_t> lengths;
    // Every length is tried through the header and 64 bytes beyond, where the structure is
    // densest. After that, steps of 331 bytes sample the bodies and the padding, and the last
    // length lacks a single byte of padding.
    for (std::size_t n = 0; n < headerLength + 64; ++n) lengths.push_back(n);
    for (std::size_t n = headerLength + 64; n < good.size(); n += 331) lengths.push_back(n);
    lengths.push_back(good.size() - 1);
    for (const std::size_t n : lengths) {
        ContainerReader reader;
        ASSERT_FALSE(reader.openMemory(good.data(), n)) << "truncated to " << n;
        ASSERT_FALSE(reader.error().empty());
    }
}

TEST(ContainerReader, BitFlipsNeverCrashAndStructuralOnesAreRefused) {
    const Bytes& good = writtenFile();
    const auto headerLength = static_cast<std::size_t>(headerLengthOf(good));
    // Every bit of the header; beyond it, one bit every 997 bytes of bodies and padding.
    std::vector<std::pair<std::size_t, int>> flips;
    for (std::size_t i = 0; i < headerLength; ++i) {
        for (int bit = 0; bit < 8; ++bit) flips.emplace_back(i, bit);
    }
    for (std::size_t i = headerLength; i < good.size(); i += 997) flips.emplace_back(i, i % 8);
    // One copy is flipped and restored in place, which avoids copying more than half a megabyte
    // for each flip. The second XOR with the same bit has to run for every flip, or the damage
    // would pile up.
    Bytes file = good;
    int accepted = 0;
    for (const auto& [position, bit] : flips) {
        file[position] ^= static_cast<uint8_t>(1 << bit);
        ContainerReader reader;
        const bool ok = reader.openMemory(file.data(), file.size());
        if (ok) {
            ++accepted;
            // A file that still opens must also survive having its bodies read. The results are
            // ignored, since only a crash matters here.
            for (std::size_t s = 0; s < reader.streams().size(); ++s) {
                reader.readBody(s, [](const uint8_t*, std::size_t) { return true; });
            }
        }
        // Magic, the constant fields and the header length are always checked.
        if (position < 24) {
            EXPECT_FALSE(ok) << "flip at " << position << " bit " << bit;
        }
        file[position] ^= static_cast<uint8_t>(1 << bit);
    }
    // Flips inside property texts or AV bodies stay undetected; most others are caught.
    EXPECT_LT(accepted, static_cast<int>(flips.size()) / 2);
}

// A file the writer makes, in memory, after setUp has added its properties and streams.
Bytes writtenWith(const std::function<void(ContainerWriter&)>& setUp) {
    // The target is attached before writing, so the bytes are collected in memory and the name is
    // not that of a file to be read back.
    ContainerWriter writer("limits.acf");
    MemoryTarget target;
    target.attachTo(writer);
    setUp(writer);
    EXPECT_EQ(writer.writeFile(), ContainerWriter::Result::Finished) << writer.lastError();
    return target.stream->bytes();
}

// An AV stream with its seek index, the given properties added to its own.
std::unique_ptr<TestContentStream> profile(
    const std::vector<std::pair<std::string, std::string>>& properties,
    std::vector<SeekEntry> entries = {}, std::size_t bodyLength = 4000) {
    auto stream = std::make_unique<TestContentStream>("HiFi", 560000, oggLikeBody(bodyLength),
                                                      std::move(entries));
    for (const auto& [key, value] : properties) stream->addProperty(key, value);
    return stream;
}

// The seek index body of stream `index`, put in place of the one there (of the same length).
Bytes withSeekIndex(Bytes file, std::size_t index, const std::function<void(Bytes&)>& change) {
    ContainerReader reader;
    EXPECT_TRUE(reader.openMemory(file.data(), file.size())) << reader.error();
    // Every change must keep the body's length, because the result is copied over the old bytes
    // and the stream table is left as it was.
    const auto& stream = reader.streams()[index];
    Bytes body(file.begin() + stream.start, file.begin() + stream.end);
    change(body);
    std::copy(body.begin(), body.end(), file.begin() + stream.start);
    return file;
}

// Writes entry `entry` of a seek index body.
void putEntry(Bytes& body, std::size_t entry, const SeekEntry& value) {
    // Entries follow the 24 byte head at 28 bytes each, so entry 2 begins at 80. The fields are
    // written in the order in which they lie in the file, each call moving the position on.
    int64_t p = static_cast<int64_t>(24 + 28 * entry);
    putInt64(value.offset, body.data(), p);
    putInt32(value.serialNumber, body.data(), p);
    putInt64(value.position, body.data(), p);
    putInt64(value.time, body.data(), p);
}

// A header made by hand of `streams` empty stream table entries, each with an empty property
// set, scrambled as the writer does it; the file ends right after it.
Bytes emptyStreams(int32_t streams) {
    // Each entry takes 20 bytes: start, end and the 4 bytes of an empty property set. 257 streams
    // make 64 + 8 + 5140 + 3 = 5215 bytes, so the header truly has room for its count and the
    // limit on streams is what refuses it.
    const int64_t length = 64 + 4 + 4 + static_cast<int64_t>(streams) * 20 + 3;
    Bytes file(static_cast<std::size_t>(length), 0);
    const Bytes& good = writtenFile();
    // The fixed part comes from the good file, with valid magic, fields and scramble key. Its
    // length is then replaced, and the scrambling comes last, when everything after byte 64 is in
    // place.
    std::copy(good.begin(), good.begin() + 64, file.begin());
    putAt(file, 14, length);
    int64_t p = 64 + 4;
    putInt32(streams, file.data(), p);
    for (int32_t i = 0; i < streams; ++i) {
        // Start and end are both the header length, so the bodies are empty and follow one another
        // without gaps. The 4 bytes skipped afterwards are already zero, which is an empty
        // property set.
        putInt64(length, file.data(), p);
        putInt64(length, file.data(), p);
        p += 4;
    }
    std::copy_n("eoh", 3, file.begin() + p);
    HeaderScrambler(file.data() + 24).scramble(file.data() + 64, length - 64);
    // The padding a file without bodies has.
    file.resize(file.size() + 524288, 0);
    return file;
}

// One small file per limit of the format, each made at once: the reader refuses it with a reason
// that names the limit, before it spends memory or time on what the file claims.
TEST(ContainerReader, HoldsAFileToTheLimits) {
    using AcfFormat::Limit::kLargestPictureSide;
    const std::string longest = "9223372036854775807";
    struct Case {
        const char* name;
        std::function<Bytes()> make;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"a header one byte over the largest",
         [] {
             Bytes f = writtenFile();
             putAt(f, 14, AcfFormat::Limit::kLargestHeader + 1);
             // The file is longer than the claimed header, so the claim cannot be refused merely
             // for exceeding the file size.
             f.resize(AcfFormat::Limit::kLargestHeader + 2);
             return f;
         },
         "beyond the 1048576 bytes a header may take"},
        {"more properties than a set may hold",
         [] {
             return writtenWith([](ContainerWriter& w) {
                 // The loop sets 1025 properties, and repeating a key adds an entry each time. The
                 // 1029 in the reason includes 4 properties that the writer puts in itself.
                 for (int i = 0; i <= AcfFormat::Limit::kMostProperties; ++i)
                     w.setProperty("k", "");
             });
         },
         "container properties hold 1029 entries, more than the 1024"},
        {"a key one byte too long",
         [] {
             return writtenWith([](ContainerWriter& w) {
                 w.setProperty(std::string(AcfFormat::Limit::kLongestKey + 1, 'k'), "v");
             });
         },
         "has a key of 257 bytes, more than the 256"},
        {"a value one byte too long",
         [] {
             return writtenWith([](ContainerWriter& w) {
                 w.setProperty("note", std::string(AcfFormat::Limit::kLongestValue + 1, 'v'));
             });
         },
         "\"note\" has a value of 16385 bytes, more than the 16384"},
        {"a stream's property set over the limit",
         [] {
             // 1024 entries are added to the 6 the stream already has, which gives the 1030 in the
             // reason.
             std::vector<std::pair<std::string, std::string>> many(
                 AcfFormat::Limit::kMostProperties, {"x", ""});
             return writtenWith([&](ContainerWriter& w) { w.addStream(profile(many)); });
         },
         "stream 0: properties hold 1030 entries"},
        {"more streams than a file may hold",
         [] { return emptyStreams(AcfFormat::Limit::kMostStreams + 1); },
         "stream count 257 is beyond the 256 streams"},
        // The largest stream count a header of the largest size could hold.
        {"a header full of empty streams",
         [] { return emptyStreams((AcfFormat::Limit::kLargestHeader - 74) / 20); },
         "stream count 52425 is beyond the 256 streams"},
        {"a picture wider than the largest side",
         [&] {
             return writtenWith([&](ContainerWriter& w) {
                 w.addStream(profile({{"video-width", std::to_string(kLargestPictureSide + 1)},
                                      {"video-height", "16"}}));
             });
         },
         "video-width \"8193\" is not a whole number from 0 to 8192"},
        {"a width that overflows any product",
         [&] {
             return writtenWith([&](ContainerWriter& w) {
                 w.addStream(profile({{"video-width", longest}, {"video-height", "256"}}));
             });
         },
         "video-width \"9223372036854775807\" is not a whole number"},
        {"a negative height",
         [] {
             return writtenWith([](ContainerWriter& w) {
                 w.addStream(profile({{"video-width", "16"}, {"video-height", "-16"}}));
             });
         },
         "video-height \"-16\" is not a whole number"},
        {"sides within the limit, an area beyond it",
         [&] {
             return writtenWith([&](ContainerWriter& w) {
                 // Each side is allowed alone, but 8192 * 8192 = 67108864 pixels is eight times
                 // the largest area.
                 w.addStream(profile({{"video-width", std::to_string(kLargestPictureSide)},
                                      {"video-height", std::to_string(kLargestPictureSide)}}));
             });
         },
         "picture 8192x8192 is beyond the 8388608 pixels"},
        {"a duration beyond what the file can state",
         [&] {
             return writtenWith([&](ContainerWriter& w) {
                 w.addStream(profile({{"content-duration", longest}}));
             });
         },
         "content-duration \"9223372036854775807\" is not a whole number"},
        {"a seek index claiming more entries than an index may hold",
         [] {
             return withSeekIndex(writtenFile(), 2, [](Bytes& body) {
                 int64_t p = 20;
                 // The body still has just three entries, so the count also fails to match its
                 // length. The limit has to be tested first for this reason to appear.
                 putInt32(static_cast<int32_t>(AcfFormat::Limit::kMostSeekEntries + 1), body.data(),
                          p);
             });
         },
         "seek index holds 1000001 entries, more than the 1000000 an index may hold"},
        {"seek indexes over the limit together",
         [] {
             // Two indexes of 500,001 entries each: every one within its body, the tracks
             // taking turns so that none is dropped by the writer's compaction.
             const auto half = [] {
                 std::vector<SeekEntry> entries(AcfFormat::Limit::kMostSeekEntries / 2 + 1);
                 // The offset grows by one every 256 steps and ends at 250000 / 256 = 976, inside
                 // the body of 4000 bytes. Offsets and times never fall, so neither index breaks a
                 // rule alone, and only their sum of 1000002 is too large.
                 for (std::size_t i = 0; i < entries.size(); ++i) {
                     const auto step = static_cast<int64_t>(i / 2);
                     entries[i] = {step / 256, static_cast<int32_t>(i % 2), step, step};
                 }
                 return entries;
             };
             return writtenWith([&](ContainerWriter& w) {
                 w.addStream(profile({}, half()));
                 w.addStream(profile({}, half()));
             });
         },
         "the seek indexes hold more than the 1000000 entries a file may hold in all"},
        {"a seek entry's time at the largest number",
         [] {
             return withSeekIndex(writtenFile(), 2, [](Bytes& body) {
                 putEntry(body, 2, {2000, 1, 25, INT64_MAX});
             });
         },
         "entry 2 at 9223372036854775807 ms lies outside the stream's"},
        {"a seek entry more than a second after the stream's duration",
         [] {
             return writtenWith([](ContainerWriter& w) {
                 // An entry may lie up to one second after the duration. 999 + 1000 = 1999 is
                 // still allowed, so 2000 is the first time refused.
                 w.addStream(profile({{"content-duration", "999"}},
                                     {{0, 1, 0, 0}, {1000, 0, 44100, 2000}}));
             });
         },
         "entry 1 at 2000 ms lies outside the stream's 999 ms"},
        {"a negative seek entry time",
         [] {
             return withSeekIndex(writtenFile(), 2, [](Bytes& body) {
                 putEntry(body, 0, {0, 1, 0, -1});
             });
         },
         "entry 0 at -1 ms lies outside"},
        {"a track going back in time",
         [] {
             return withSeekIndex(writtenFile(), 2, [](Bytes& body) {
                 // Entry 1 is moved to track 1 because times are compared within a track. Entry 2
                 // on that track then falls from 1000 to 500 ms while the body offsets keep
                 // rising.
                 putEntry(body, 1, {1000, 1, 25, 1000});
                 putEntry(body, 2, {2000, 1, 30, 500});
             });
         },
         "entry 2 goes back in its track"},
        {"an entry going back in the body",
         [] {
             return withSeekIndex(writtenFile(), 2, [](Bytes& body) {
                 // Offset 500 lies inside the body and the time still rises within track 1, so the
                 // step back from 1000 is the only fault in the entry.
                 putEntry(body, 2, {500, 1, 25, 1000});
             });
         },
         "entry 2 goes back in the body, from 1000 to 500"},
        {"a seek entry naming a third track",
         [] {
             return withSeekIndex(writtenFile(), 2, [](Bytes& body) {
                 // The two tracks have serial numbers 0 and 1, and 7 is neither.
                 putEntry(body, 1, {1000, 7, 4410, 100});
             });
         },
         "entry 1 names track 7"},
        {"a negative stream position",
         [] {
             return withSeekIndex(writtenFile(), 2, [](Bytes& body) {
                 putEntry(body, 1, {1000, 0, -5, 100});
             });
         },
         "entry 1 has a negative position"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectRefused(c.make(), c.reason);
    }
    // Right at every limit, a file is read.
    const Bytes atTheLimits = writtenWith([&](ContainerWriter& w) {
        // 1019 short properties, the long one after them and the 4 from the writer make exactly
        // 1024.
        for (int i = 0; i < AcfFormat::Limit::kMostProperties - 5; ++i) w.setProperty("k", "");
        w.setProperty(std::string(AcfFormat::Limit::kLongestKey, 'k'),
                      std::string(AcfFormat::Limit::kLongestValue, 'v'));
        // 8192 * 1024 = 8388608 is exactly the largest area, and the last entry at 2000 ms is
        // exactly one second after the duration of 1000 ms.
        w.addStream(profile({{"video-width", std::to_string(kLargestPictureSide)},
                             {"video-height", "1024"},
                             {"content-duration", "1000"}},
                            {{0, 1, 0, 0}, {1000, 0, 4410, 100}, {2000, 1, 25, 2000}}));
    });
    ContainerReader reader;
    EXPECT_TRUE(reader.openMemory(atTheLimits.data(), atTheLimits.size())) << reader.error();
}

// Texts of the file in a reason are escaped and cut short: a reason is one line that prints
// safely.
TEST(ContainerReader, QuotesTheFilesTextsSafelyInAReason) {
    const Bytes file = writtenWith([](ContainerWriter& w) {
        // The value mixes a terminal escape sequence, a line break and two bytes beyond ASCII with
        // 200 digits, so it tests both the escaping and the shortening.
        w.addStream(
            profile({{"video-width", "\x1b]0;owned\x07\n\xc2\x9b" + std::string(200, '9')}}));
    });
    ContainerReader reader;
    ASSERT_FALSE(reader.openMemory(file.data(), file.size()));
    EXPECT_NE(reader.error().find("\"\\x1b]0;owned\\x07\\x0a\\xc2\\x9b999"), std::string::npos)
        << reader.error();
    // The shortened text ends in three dots inside the quotes, which shows the user that part of
    // the value was left out.
    EXPECT_NE(reader.error().find("9...\""), std::string::npos) << reader.error();
    for (const char c : reader.error()) {
        EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F)
            << reader.error();
    }
}

TEST(ContainerReader, ReportsAFileThatCannotBeOpened) {
    TempDir dir;
    ContainerReader reader;
    EXPECT_FALSE(reader.open(dir.file("absent.acf")));
    EXPECT_EQ(reader.error(), "cannot open: No such file or directory");
    // The same reader is used again after a failure, and its error must be that of the latest
    // attempt.
    EXPECT_FALSE(reader.open(dir.path()));
    EXPECT_EQ(reader.error(), "not a regular file");
}

}  // namespace
