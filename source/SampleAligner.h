#pragma once

#include <cstdint>
#include <limits>

// Places decoded audio on the output's sample grid: drops what lies before the range start or
// past its end (to the sample), and fills gaps in the timestamps with silence and skips overlaps,
// so the sound stays where the source puts it. Times are seconds from the range start.
class SampleAligner {
public:
    struct Step {
        int64_t silence = 0;  // deliver this many silent sample frames first
        int64_t skip = 0;     // then drop this many from the start of the chunk
        int64_t take = 0;     // and deliver this many after them
        bool ended = false;   // the range end is reached
    };

    static constexpr double noEnd = std::numeric_limits<double>::infinity();
    // Seconds of difference beyond which the timestamps are taken to have jumped.
    static constexpr double maximumJump = 10.0;

    SampleAligner(int32_t sampleRate, double endSeconds = noEnd);

    // A chunk of count sample frames starting at the given time arrives; NaN when the chunk has
    // no timestamp (it then follows the previous one).
    Step arrive(double seconds, int64_t count);

    int64_t delivered() const { return next_; }
    bool ended() const { return next_ >= endSample_; }

private:
    const int32_t rate_;
    const int64_t endSample_;
    const int64_t tolerance_;  // timestamp jitter taken as continuous sound
    const int64_t maximumJump_;
    int64_t next_ = 0;  // output sample frames so far
    bool started_ = false;
    int64_t expected_ = 0;  // where the next chunk starts if the sound is continuous
};
