#pragma once

#include <array>
#include <cstdint>

#include "container/AcfFormat.h"

// Scrambles the variable part of an ".acf" header (everything after its first 64 bytes) with the
// 40-byte key stored in the fixed part: an XOR pass, then rounds of byte exchanges. Both the
// writer and the reader use it, so the two directions cannot drift apart.
class HeaderScrambler {
public:
    static constexpr int kKeyLength = AcfFormat::kScrambleKeyLength;

    explicit HeaderScrambler(const uint8_t* key);

    void scramble(uint8_t* range, int64_t length) const;
    // Undoes scramble: the same exchanges in reverse order, then the same XOR pass.
    void unscramble(uint8_t* range, int64_t length) const;

private:
    void xorPass(uint8_t* range, int64_t length) const;
    // Exchanges the bytes of one step of the swap passes.
    void exchange(uint8_t* range, int64_t length, int64_t block, int round, int t) const;

    static constexpr int kRounds = 7;
    static constexpr int64_t kBlockSize = 128;

    std::array<uint8_t, kKeyLength> key_;
};
