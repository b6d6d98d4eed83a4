#pragma once

#include <cstdint>
#include <string>
#include <vector>

// How one item of a batch ended, as the journal and the front end tell it.
struct BatchOutcome {
    enum class Status { Finished, Skipped, Failed, Cancelled };

    Status status = Status::Failed;
    // What ardentcast-encode would have exited with for this item alone: 0 finished (or skipped),
    // 1 failed, 2 refused input or source, 130 cancelled.
    int32_t exitStatus = 1;
    std::string reason;  // empty when finished
    // Lines the encoder prints beside a finished job (the pages written, a page problem).
    std::vector<std::string> notes;
    double seconds = 0.0;
    int64_t bytes = 0;  // size of the output once finished or skipped

    // "finished", "skipped", "failed" or "cancelled".
    static const char* statusName(Status status);
};
