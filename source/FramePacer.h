#pragma once

#include <cstdint>
#include <limits>

// Turns decoded frames with arbitrary timestamps into a constant-rate sequence: output frame n
// shows the frame nearest to n / rate seconds. Frames that land on a slot already taken are
// dropped, frames that last several slots are repeated, so that irregular timestamps (phone
// recordings) keep the picture in step with the sound. Times are seconds from the range start.
class FramePacer {
public:
    struct Step {
        int64_t heldCopies = 0;  // deliver the frame held so far this many times, first
        int64_t newCopies = 0;   // then the arriving frame this many times
        bool ended = false;      // the arriving frame lies at or past the range end
    };

    static constexpr double noEnd = std::numeric_limits<double>::infinity();
    // Seconds between two frames beyond which the timestamps are taken to have jumped.
    static constexpr double maximumJump = 10.0;

    FramePacer(double framesPerSecond, double endSeconds = noEnd);

    // A frame starting at the given time arrives (in presentation order). Unless the step says
    // ended, the arriving frame is held afterwards.
    Step arrive(double seconds);
    // The stream ended: copies of the held frame that complete it. duration is how long the
    // held frame lasts (seconds; 0 or less when unknown: one slot).
    int64_t finish(double duration);

    int64_t delivered() const { return next_; }
    bool ended() const { return ended_; }

private:
    int64_t slotOf(double seconds) const;

    const double rate_;
    const double end_;
    const int64_t endSlot_;
    int64_t next_ = 0;  // the next output slot to fill
    bool holding_ = false;
    double heldSeconds_ = 0.0;
    double shift_ = 0.0;  // added to arriving times after a jump
    bool ended_ = false;
};
