/*
 * Covers the seek index from its entries to its written body. Entries are added to an AVSeekIndex,
 * thinned in place by compact, and read back to see which survived. For writing, a SeekIndexStream
 * is given a pointer to the index and the id of the stream it refers to, and its output is
 * compared with a byte image built field by field here. The stream can also be left without an
 * index, in which case it reports that and writes nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container/AVSeekIndex.h"
#include "container/ByteEncoding.h"
#include "container/SeekIndexStream.h"
#include "tests/support/DiagnosticsCapture.h"
#include "tests/support/MemoryOutputStream.h"

namespace {

// Only the serial numbers vary by case; the other fields rise with i or stay 0, so a run is a
// stretch of equal neighbouring serials.
std::vector<int32_t> serialsAfterCompaction(const std::vector<int32_t>& serials) {
    AVSeekIndex index;
    for (std::size_t i = 0; i < serials.size(); ++i) {
        index.addEntry({static_cast<int64_t>(i) * 100, serials[i], static_cast<int64_t>(i), 0});
    }
    index.compact();
    std::vector<int32_t> kept;
    for (const SeekEntry& entry : index.entries()) kept.push_back(entry.serialNumber);
    return kept;
}

TEST(AVSeekIndex, CompactionKeepsTheEndsOfEachRunAndOnlyTheStartOfTheLast) {
    struct Case {
        std::vector<int32_t> serials;
        std::vector<int32_t> kept;
    };
    // In the first case the runs are 000, 1, 00, 1, 0000. Each run before the last shrinks to its
    // two ends, a run of one stays single, and the last keeps its start: 00, 1, 00, 1, 0.
    const std::vector<Case> cases = {
        {{0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 1, 0}},
        {{}, {}},
        {{1}, {1}},
        {{0, 0}, {0}},
        {{0, 1, 0, 1}, {0, 1, 0, 1}},
        {{1, 0, 0, 0, 0, 0, 1}, {1, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.serials));
        EXPECT_EQ(serialsAfterCompaction(c.serials), c.kept);
    }
}

// Serials alone cannot show which entries of a run were kept. Distinct offsets can: the run 0 to 4
// leaves 0 and 4, and entry 5 is the last run.
TEST(AVSeekIndex, CompactionKeepsTheRightEntriesOfARun) {
    AVSeekIndex index;
    for (int64_t i = 0; i < 5; ++i) index.addEntry({i, 0, i, i});
    index.addEntry({5, 1, 5, 5});
    index.compact();
    std::vector<int64_t> offsets;
    for (const SeekEntry& entry : index.entries()) offsets.push_back(entry.offset);
    EXPECT_EQ(offsets, (std::vector<int64_t>{0, 4, 5}));
}

// The header takes 11 name bytes, a zero byte and three 32-bit fields, 24 in total, with the entry
// count last. An entry adds 8 + 4 + 8 + 8 = 28.
std::vector<uint8_t> expectedBody(const std::vector<SeekEntry>& entries) {
    std::vector<uint8_t> bytes(static_cast<std::size_t>(AVSeekIndex::bodyLength(entries.size())));
    int64_t position = 0;
    putBytes(bytes.data(), position, "AVSeekIndex", 11);
    bytes[static_cast<std::size_t>(position++)] = 0;
    putInt32(1, bytes.data(), position);
    putInt32(0, bytes.data(), position);
    putInt32(static_cast<int32_t>(entries.size()), bytes.data(), position);
    for (const SeekEntry& e : entries) {
        putInt64(e.offset, bytes.data(), position);
        putInt32(e.serialNumber, bytes.data(), position);
        putInt64(e.position, bytes.data(), position);
        putInt64(e.time, bytes.data(), position);
    }
    return bytes;
}

TEST(SeekIndexStream, WritesThePlainIndexEvenAfterAnEncipheredBody) {
    AVSeekIndex index;
    // The offset 9000000000 does not fit in 32 bits, so a shortened field would show.
    const std::vector<SeekEntry> entries = {{4200, 1, 0, 0}, {9000000000LL, 0, 44100, 1000}};
    for (const SeekEntry& e : entries) index.addEntry(e);
    SeekIndexStream stream;
    stream.setContentId(4);
    stream.setSeekIndex(&index, 1);

    MemoryOutputStream out;
    const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The cipher is still set when writeBody starts, yet the bytes must come out plain.
    out.setCipher(1, key, 8);
    stream.writeBody(out);
    const std::vector<uint8_t> expected = expectedBody(entries);
    ASSERT_EQ(expected.size(), 24u + 2 * 28u);
    EXPECT_EQ(out.bytes(), expected);
    EXPECT_EQ(std::string(out.bytes().begin(), out.bytes().begin() + 12),
              std::string("AVSeekIndex\0", 12));
    EXPECT_EQ(stream.failureReason(), "");
}

TEST(SeekIndexStream, EmptyIndexIsTwentyFourBytes) {
    AVSeekIndex index;
    SeekIndexStream stream;
    stream.setSeekIndex(&index, 0);
    MemoryOutputStream out;
    stream.writeBody(out);
    EXPECT_EQ(out.bytes(), expectedBody({}));
}

TEST(SeekIndexStream, PropertiesNameTheIndexedStream) {
    AVSeekIndex index;
    SeekIndexStream stream;
    stream.setContentId(5);
    stream.setSeekIndex(&index, 2);
    stream.prepareMetadata();
    // The stream's own id becomes content-id, while the second argument of setSeekIndex becomes
    // content-ref-id.
    EXPECT_EQ(stream.entries(),
              (std::vector<std::string>{"content-id=5", "content-type=zephra-av-seek-index",
                                        "content-ref-id=2", "content-name=Seek Index"}));
    EXPECT_EQ(stream.requiredBitrate(), 0);
    EXPECT_EQ(stream.progress(), 100);
}

TEST(SeekIndexStream, WithoutAnIndexWritesNothingAndSaysSo) {
    SeekIndexStream stream;
    MemoryOutputStream out;
    // The capture has to exist before writeBody runs, or the message would not be caught.
    DiagnosticsCapture diagnostics;
    stream.writeBody(out);
    EXPECT_EQ(diagnostics.text(), "ERRORE! Seek Index non configurato con setSeekIndex.\n");
    EXPECT_TRUE(out.bytes().empty());
}

}  // namespace
