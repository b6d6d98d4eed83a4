#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// Limits of the time values the file stores as 32-bit counts of milliseconds
// ("content-duration", seek entry times). Times from the user or from a damaged file are held to
// them, so that converting never overflows.
namespace MediaTime {

// The longest time, in whole seconds, whose milliseconds fit in an int32.
constexpr int64_t kLongestSeconds = std::numeric_limits<int32_t>::max() / 1000;

// Seconds held to 0 .. kLongestSeconds; not-a-number counts as 0.
inline double clampSeconds(double seconds) {
    if (!(seconds > 0.0)) return 0.0;
    return std::fmin(seconds, static_cast<double>(kLongestSeconds));
}

// Milliseconds of a time in seconds, truncated toward zero and held to the int32 range.
inline int32_t toMilliseconds(double seconds) {
    const double milliseconds = std::trunc(seconds * 1000.0);
    if (std::isnan(milliseconds)) return 0;
    if (milliseconds >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (milliseconds <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(milliseconds);
}

}  // namespace MediaTime
