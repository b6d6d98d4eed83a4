/*
 * XORs a buffer with a key read backwards, resuming wherever the previous piece stopped.
 */
#include "container/CrxCipher.h"

#include <cstring>

std::size_t crxApply(const uint8_t* key, std::size_t keyLength, std::size_t keyPosition,
                     const uint8_t* in, uint8_t* out, std::size_t count) {
    // Returning here also keeps the modulo below from dividing by zero.
    if (keyLength == 0) {
        if (out != in && count > 0) std::memmove(out, in, count);
        return 0;
    }
    keyPosition %= keyLength;
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = in[i] ^ key[keyLength - 1 - keyPosition];
        if (++keyPosition == keyLength) keyPosition = 0;
    }
    return keyPosition;
}
