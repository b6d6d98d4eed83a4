#include "encode/FrameRateThinner.h"

FrameRateThinner::FrameRateThinner(double sourceRate, double targetRate)
    : step_(targetRate != 0.0 && sourceRate > 0.0 ? targetRate / sourceRate : 0.0) {}

bool FrameRateThinner::due() {
    if (step_ == 0.0) return true;
    // Repeated addition, not multiplication: the rounding of the running sum decides which
    // frames go, and it must be the same on every run.
    sum_ += step_;
    return static_cast<int64_t>(sum_) >= static_cast<int64_t>(encodedFrames_);
}
