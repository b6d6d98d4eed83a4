/*
 * Hides a byte range by XOR with a repeating key and then key-driven swaps, and restores it by
 * running those steps backwards.
 */
#include "container/HeaderScrambler.h"

#include <algorithm>
#include <utility>

HeaderScrambler::HeaderScrambler(const uint8_t* key) {
    std::copy(key, key + kKeyLength, key_.begin());
}

void HeaderScrambler::xorPass(uint8_t* range, int64_t length) const {
    for (int64_t d = 0; d < length; ++d) range[d] ^= key_[kKeyLength - 1 - d % kKeyLength];
}

void HeaderScrambler::exchange(uint8_t* range, int64_t length, int64_t block, int round,
                               int t) const {
    // The modulo keeps both positions inside the range: with length 200, block 0, round 0 and key
    // byte 250, a is 50.
    const int64_t a = (kBlockSize * block + key_[t] + round) % length;
    const int64_t b = (kBlockSize * block + key_[t + 1] + round) % length;
    std::swap(range[a], range[b]);
}

void HeaderScrambler::scramble(uint8_t* range, int64_t length) const {
    xorPass(range, length);
    // A range under 128 bytes has no blocks, so it is only XORed, and an empty one never reaches
    // the modulo in exchange.
    const int64_t blocks = length / kBlockSize;
    for (int round = 0; round < kRounds; ++round) {
        for (int64_t block = 0; block < blocks; ++block) {
            for (int t = 0; t < kKeyLength - 1; ++t) exchange(range, length, block, round, t);
        }
    }
}

void HeaderScrambler::unscramble(uint8_t* range, int64_t length) const {
    const int64_t blocks = length / kBlockSize;
    // Each swap undoes itself, but swaps can share positions, so all three loops must run in exact
    // reverse.
    for (int round = kRounds - 1; round >= 0; --round) {
        for (int64_t block = blocks - 1; block >= 0; --block) {
            for (int t = kKeyLength - 2; t >= 0; --t) exchange(range, length, block, round, t);
        }
    }
    xorPass(range, length);
}
