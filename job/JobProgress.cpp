/*
 * Turns polled progress into the figures and status text to show, restarting a per-stream clock
 * whenever the stream index changes.
 */
#include "job/JobProgress.h"

#include <cstdio>

JobProgress::Display JobProgress::update(int32_t percent, int32_t streamIndex, int32_t streamCount,
                                         int64_t now) {
    // At the end the index equals the count, so index 3 of 3 still reads as stream 3.
    const int32_t stream = streamIndex + 1 > streamCount ? streamCount : streamIndex + 1;
    if (!started_ || shownStream_ != streamIndex + 1) {
        started_ = true;
        shownStream_ = streamIndex + 1;
        streamStart_ = now;
    }
    Display display;
    display.percent = percent;
    display.elapsed = static_cast<int32_t>(now - streamStart_);
    display.total = shownStream_ == 1 ? display.elapsed : static_cast<int32_t>(now - jobStart_);
    // Nothing can be estimated at 0 percent; 30 elapsed at 40 percent gives 75 in all, so 45
    // remaining.
    if (percent > 0) {
        const auto estimate = static_cast<int32_t>(display.elapsed * 100.0 / percent);
        display.remaining = estimate - display.elapsed > 0 ? estimate - display.elapsed : 0;
    }
    char status[64];
    std::snprintf(status, sizeof status, "Stream %d of %d: Done %d %%", stream, streamCount,
                  percent);
    display.status = status;
    return display;
}
