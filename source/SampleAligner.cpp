#include "source/SampleAligner.h"

#include <algorithm>
#include <cmath>

SampleAligner::SampleAligner(int32_t sampleRate, double endSeconds)
    : rate_(sampleRate),
      endSample_(std::isfinite(endSeconds) ? std::llround(endSeconds * sampleRate)
                                           : std::numeric_limits<int64_t>::max()),
      tolerance_(sampleRate / 10),
      maximumJump_(static_cast<int64_t>(maximumJump * sampleRate)) {}

SampleAligner::Step SampleAligner::arrive(double seconds, int64_t count) {
    Step step;
    if (ended()) {
        step.ended = true;
        return step;
    }
    int64_t position = std::isnan(seconds) ? expected_ : std::llround(seconds * rate_);
    // Coarse or jittery timestamps would otherwise cut the sound into clicks; only a real jump
    // moves it.
    // A leap of minutes is a broken or restarted clock, not a pause in the sound: it is
    // ignored rather than filled with silence or cut.
    if (started_ && (std::llabs(position - expected_) <= tolerance_ ||
                     std::llabs(position - expected_) > maximumJump_)) {
        position = expected_;
    }
    started_ = true;
    expected_ = position + count;

    if (position > next_) {
        step.silence = std::min(position, endSample_) - next_;
        next_ += step.silence;
    }
    step.skip = std::min(count, std::max<int64_t>(0, next_ - position));
    step.take = std::max<int64_t>(0, std::min(count - step.skip, endSample_ - next_));
    next_ += step.take;
    step.ended = ended();
    return step;
}
