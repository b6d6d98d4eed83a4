/*
 * Checks the two byte-level tools of the container: the XOR cipher for stream bodies and the
 * bounded cursor that writes big-endian values. The cipher tests go through crxInPieces, which
 * hands the key position returned by each call to the next, so that any split of the data must
 * give the same bytes as one call. The cursor test surrounds the writable room with marked bytes
 * and looks for any write outside it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "container/ByteCursor.h"
#include "container/CrxCipher.h"

namespace {

const std::vector<uint8_t> kKey = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87};

// The pieces must add up to the size of the data, since their lengths alone move the read and
// write offsets.
std::vector<uint8_t> crxInPieces(const std::vector<uint8_t>& data,
                                 const std::vector<std::size_t>& pieces) {
    std::vector<uint8_t> out(data.size());
    std::size_t position = 0;
    std::size_t done = 0;
    for (const std::size_t n : pieces) {
        position =
            crxApply(kKey.data(), kKey.size(), position, data.data() + done, out.data() + done, n);
        done += n;
    }
    return out;
}

TEST(CrxCipher, KeyRunsFromItsLastByteWhateverThePieces) {
    std::vector<uint8_t> data(21);
    std::iota(data.begin(), data.end(), 0x30);
    const std::vector<uint8_t> whole = crxInPieces(data, {21});
    for (std::size_t j = 0; j < data.size(); ++j) {
        // Byte 0 is combined with the last key byte, 0x30 ^ 0x87 = 0xB7, byte 7 with the first,
        // and byte 8 starts over with the last.
        EXPECT_EQ(whole[j], data[j] ^ kKey[7 - j % 8]) << "byte " << j;
    }
    // Each split adds up to 21. The empty pieces must hand the key position on unchanged.
    for (const std::vector<std::size_t>& pieces :
         {std::vector<std::size_t>{3, 9, 9}, {8, 8, 5}, {0, 1, 0, 20}, {7, 1, 13}}) {
        EXPECT_EQ(crxInPieces(data, pieces), whole) << testing::PrintToString(pieces);
    }
    // Deciphering is the same operation, in place.
    std::vector<uint8_t> back = whole;
    crxApply(kKey.data(), kKey.size(), 0, back.data(), back.data(), back.size());
    EXPECT_EQ(back, data);
}

TEST(CrxCipher, EmptyKeyCopiesThePositionCarriesOver) {
    const std::vector<uint8_t> data = {1, 2, 3};
    std::vector<uint8_t> out(3);
    EXPECT_EQ(crxApply(nullptr, 0, 5, data.data(), out.data(), 3), 0u);
    EXPECT_EQ(out, data);
    // Starting at position 6 of 8, the three bytes use positions 6, 7 and 0, which are key bytes
    // 1, 0 and 7, and the next call would go on at 1.
    EXPECT_EQ(crxApply(kKey.data(), 8, 6, data.data(), out.data(), 3), 1u);
    EXPECT_EQ(out[0], 1 ^ kKey[1]);
    EXPECT_EQ(out[2], 3 ^ kKey[7]);
}

TEST(ByteCursor, WritesBigEndianAndNeverPastTheEnd) {
    struct Case {
        const char* name;
        int64_t capacity;
        int64_t start;
        bool fits;
    };
    // 2 + 4 + 8 + 3 = 17 bytes of values.
    const std::vector<Case> cases = {{"exact room", 17, 0, true},
                                     {"one byte short", 16, 0, false},
                                     {"from a later position", 20, 3, true},
                                     {"start beyond the end", 4, 5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Eight extra bytes after the stated capacity hold 0xEE, so that a write past the end
        // becomes visible.
        std::vector<uint8_t> buffer(static_cast<std::size_t>(c.capacity) + 8, 0xEE);
        ByteCursor cursor(buffer.data(), c.capacity, c.start);
        // Only the low 16 bits are kept, so 0x10203 is written as 02 03.
        cursor.putInt16(0x10203);
        cursor.putInt32(0x04050607);
        cursor.putInt64(-2);
        cursor.putBytes("eoh", 3);
        EXPECT_EQ(cursor.endsAt(c.start + 17), c.fits);
        EXPECT_EQ(cursor.overrun(), !c.fits);
        // Whatever happened, nothing beyond the capacity was touched.
        for (std::size_t i = static_cast<std::size_t>(c.capacity); i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], 0xEE) << i;
        }
        if (!c.fits) continue;
        const std::vector<uint8_t> expected = {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xFF, 0xFF, 0xFF,
                                               0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 'e',  'o',  'h'};
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + c.start, buffer.begin() + c.start + 17),
                  expected);
    }
}

}  // namespace
