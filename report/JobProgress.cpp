/*
 * Turns raw progress into display values, restarting the stream clock whenever the stream index
 * changes and scaling the job's time so far to estimate what remains.
 */
#include "report/JobProgress.h"

#include <algorithm>
#include <climits>
#include <cstdio>

JobProgress::Display JobProgress::update(int32_t percent, int32_t streamIndex, int32_t streamCount,
                                         int32_t jobPercent, int64_t now) {
    // Index 2 of 2 streams would read 3, so it is held at 2.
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
    // At 0 percent there is nothing to divide by, and remaining stays 0.
    if (jobPercent > 0) {
        const int64_t spent = now - jobStart_;
        // 30 seconds spent at 25 percent make 30 * 100 / 25 = 120 in all, so 90 remain.
        const auto estimate = static_cast<int64_t>(static_cast<double>(spent) * 100.0 / jobPercent);
        display.remaining =
            static_cast<int32_t>(std::clamp<int64_t>(estimate - spent, 0, INT32_MAX));
    }
    char status[64];
    std::snprintf(status, sizeof status, "Stream %d of %d: Done %d %%", stream, streamCount,
                  percent);
    display.status = status;
    return display;
}
