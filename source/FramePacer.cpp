#include "source/FramePacer.h"

#include <algorithm>
#include <cmath>

FramePacer::FramePacer(double framesPerSecond, double endSeconds)
    : rate_(framesPerSecond),
      end_(endSeconds),
      endSlot_(std::isfinite(endSeconds) ? std::llround(endSeconds * framesPerSecond)
                                         : std::numeric_limits<int64_t>::max()) {}

int64_t FramePacer::slotOf(double seconds) const {
    return std::llround(seconds * rate_);
}

FramePacer::Step FramePacer::arrive(double seconds) {
    Step step;
    seconds += shift_;
    if (holding_) {
        // A timestamp that leaps far ahead or back is a broken or restarted clock rather than a
        // hole in the picture: carry on from the frame before instead of repeating or dropping
        // minutes of frames.
        const double expected = heldSeconds_ + 1.0 / rate_;
        if (std::fabs(seconds - expected) > maximumJump) {
            shift_ += expected - seconds;
            seconds = expected;
        }
    }
    if (ended_ || seconds >= end_) {
        ended_ = true;
        step.ended = true;
        if (holding_) step.heldCopies = std::max<int64_t>(0, endSlot_ - next_);
        next_ += step.heldCopies;
        return step;
    }
    const int64_t filled = std::max<int64_t>(0, std::min(slotOf(seconds), endSlot_) - next_);
    // Before the first frame there is nothing to repeat: the first frame also covers the slots
    // before it, so a stream that starts late still starts at the range start.
    if (holding_) {
        step.heldCopies = filled;
    } else {
        step.newCopies = filled;
    }
    next_ += filled;
    holding_ = true;
    heldSeconds_ = seconds;
    return step;
}

int64_t FramePacer::finish(double duration) {
    if (!holding_ || ended_) return 0;
    ended_ = true;
    if (duration <= 0.0) duration = 1.0 / rate_;
    const int64_t last =
        std::min(endSlot_, std::max(slotOf(heldSeconds_ + duration), slotOf(heldSeconds_) + 1));
    const int64_t copies = std::max<int64_t>(0, last - next_);
    next_ += copies;
    return copies;
}
