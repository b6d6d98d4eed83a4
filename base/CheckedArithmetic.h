#pragma once

#include <cstdint>
#include <optional>

// Arithmetic on numbers read from a file, where a product that does not fit must be seen, never
// wrapped: an area or a size that overflowed would pass every later check.
namespace CheckedArithmetic {

// a × b, or nothing when it does not fit in 64 bits.
inline std::optional<int64_t> product(int64_t a, int64_t b) {
    int64_t result = 0;
    if (__builtin_mul_overflow(a, b, &result)) return std::nullopt;
    return result;
}

}  // namespace CheckedArithmetic
