/*
 * Checks that scrambling a byte range in place with a 40-byte key gives fixed known output,
 * applies a plain XOR to a 127-byte range, and can be undone. The first two tests build their key
 * and data from arithmetic patterns, so the expected bytes can be recomputed by hand. The round
 * trip uses seeded random input instead.
 */
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "container/ByteEncoding.h"
#include "container/HeaderScrambler.h"

namespace {

// Multiplying by 7 modulo 256 keeps all 40 bytes distinct, so using the wrong key byte changes the
// result. The values wrap after index 36: key[36] is 255 and key[37] is 6.
std::array<uint8_t, 40> patternKey() {
    std::array<uint8_t, 40> key;
    for (int i = 0; i < 40; ++i) key[i] = static_cast<uint8_t>((i * 7 + 3) % 256);
    return key;
}

// Wrapping at 251 rather than 256 keeps the data out of step with the 40-byte key and with
// power-of-two sizes: byte 251 is 0 again, and byte 256 is 5.
std::vector<uint8_t> patternRange(std::size_t length) {
    std::vector<uint8_t> range(length);
    for (std::size_t d = 0; d < length; ++d) range[d] = static_cast<uint8_t>(d % 251);
    return range;
}

TEST(HeaderScrambler, KnownScrambledBytes) {
    // Worked out independently from the format description for a 300-byte range (two blocks).
    const char* expected =
        "bca4b4747c44fcfcf49c24140c4c4c545c946c64043c3c342c243c242cd4d4dcc4ccece4fcf4f48c849c9ca"
        "4acb4b4bc444c2c241c14140c047c7c646c54545c444c445c54acaca4bcb4848c342cfcfcecf4c4949c9ce4a"
        "cb4bcfcf4ecece41c14040c343c3c242c54445c546c6c647c746c747c84848c949c5c544c1c0404c4dc2c14f"
        "4ccc444448c949cb4ac84843c0c4c4474a45c5c54f4d4ac7c646c6c141c04142c243c3c34ccc4d4dce4ececf"
        "4fc84f4ece4dcdcd4ccc4dcc4cc34343c242c0c041c14146c647c7c444c54545ca4ac8c84bcb4b4aca4dcdcc"
        "4ccf4f4fce4ece4fcf40c0c041c14242c34c7c1bbb1afa19b9187818bece4616b514741717fd4dc8c849c5b5"
        "12f213b3107010b111f091319dfd9d3c9c7f9f3e9efe993998789b3b9bf140c04c4ccccb4";
    const auto key = patternKey();
    std::vector<uint8_t> range = patternRange(300);
    HeaderScrambler(key.data()).scramble(range.data(), 300);
    EXPECT_EQ(toHex(range.data(), range.size()), expected);
}

TEST(HeaderScrambler, ShortRangeGetsTheXorPassOnly) {
    const auto key = patternKey();
    const std::vector<uint8_t> plain = patternRange(127);
    std::vector<uint8_t> range = plain;
    HeaderScrambler(key.data()).scramble(range.data(), 127);
    for (std::size_t d = 0; d < plain.size(); ++d) {
        // The key is applied from its last byte backwards and repeats every 40 bytes: d = 0 and d
        // = 40 both use key[39], d = 39 uses key[0]. Byte 0 becomes 0 ^ 20 = 20.
        ASSERT_EQ(range[d], plain[d] ^ key[39 - d % 40]) << "byte " << d;
    }
}

TEST(HeaderScrambler, UnscrambleRestoresEveryLength) {
    std::mt19937 random(12345);
    // The lengths sit on and beside the 40-byte key size, and around 128, just past the longest
    // range the XOR-only test covers.
    for (const std::size_t length : {0, 1, 39, 40, 127, 128, 129, 255, 256, 1000, 4099}) {
        SCOPED_TRACE(length);
        std::array<uint8_t, 40> key;
        for (auto& byte : key) byte = static_cast<uint8_t>(random());
        std::vector<uint8_t> plain(length);
        for (auto& byte : plain) byte = static_cast<uint8_t>(random());
        std::vector<uint8_t> range = plain;
        const HeaderScrambler scrambler(key.data());
        scrambler.scramble(range.data(), static_cast<int64_t>(length));
        // An empty range cannot change, and a single byte stays the same when its key byte happens
        // to be 0, so a difference is demanded only from 40 bytes up.
        if (length >= 40) {
            EXPECT_NE(range, plain);
        }
        scrambler.unscramble(range.data(), static_cast<int64_t>(length));
        EXPECT_EQ(range, plain);
    }
}

}  // namespace
