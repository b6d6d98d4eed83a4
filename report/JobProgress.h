#pragma once

#include <cstdint>
#include <string>

// The progress texts of a running job: "Stream s of n: Done p %", the elapsed time of the
// current stream, the estimated remaining time of the job, and the total time of the job. The
// profiles encode side by side, so the remaining time comes from the whole job's progress, not
// from the stream on show.
class JobProgress {
public:
    struct Display {
        std::string status;  // "Stream %d of %d: Done %d %%"
        int32_t percent = 0;
        int32_t elapsed = 0;    // seconds since the current stream was first shown
        int32_t remaining = 0;  // seconds, of the whole job
        int32_t total = 0;      // seconds since the job started
    };

    // jobStart: wall-clock second at which the job was started.
    explicit JobProgress(int64_t jobStart) : jobStart_(jobStart) {}

    // percent of the stream being written, index of that stream (0-based), stream count, percent
    // of the whole job, now.
    Display update(int32_t percent, int32_t streamIndex, int32_t streamCount, int32_t jobPercent,
                   int64_t now);

private:
    int64_t jobStart_;
    bool started_ = false;
    int32_t shownStream_ = 0;
    int64_t streamStart_ = 0;
};
