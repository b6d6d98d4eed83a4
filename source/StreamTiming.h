#pragma once

#include <cstdint>
#include <limits>

// Where a stream's frames lie in the time range being decoded: a timestamp counts
// timestamp × timeBase − origin seconds from the range start (origin being the range start in
// the file's own time), and the range lasts `length` seconds.
struct StreamTiming {
    static constexpr double noEnd = std::numeric_limits<double>::infinity();

    double timeBase = 0.0;
    double origin = 0.0;
    double length = noEnd;

    double secondsOf(int64_t timestamp) const {
        return static_cast<double>(timestamp) * timeBase - origin;
    }
};
