#pragma once

#include <cstddef>
#include <cstdint>

// The crx cipher of AV bodies. Counting j from 0 at the first byte of a body, byte j is XORed with
// key[L - 1 - (j mod L)]: the key runs from its last byte to its first, over and over.
// Enciphering and deciphering are the same operation.
//
// Applies crx to `count` bytes of `in`, writing them to `out` (which may be `in`), the first of
// them being body byte j with j mod L == `keyPosition`. Returns the key position of the byte
// after them, so pieces of a body can be passed one after the other. An empty key copies the
// bytes unchanged.
std::size_t crxApply(const uint8_t* key, std::size_t keyLength, std::size_t keyPosition,
                     const uint8_t* in, uint8_t* out, std::size_t count);
