#pragma once

#include <cstdint>
#include <functional>

#include "batch/BatchCancel.h"
#include "batch/BatchItem.h"
#include "job/JobOutcome.h"

// Runs one item of a batch as one encoding job with the encoder's rules: its checks, its
// messages, and the outcome ardentcast-encode would have had. An output that exists is replaced
// (the batch decides beforehand what to skip). Called from several threads at once, one item per
// call.
class BatchItemRunner {
public:
    using Progress = std::function<void(int32_t percent)>;  // of the item's job, 0 to 100

    virtual ~BatchItemRunner() = default;
    // Returns the job's outcome once it has ended; stops promptly once cancel is cancelled,
    // before or during the job.
    virtual JobOutcome run(const BatchItem& item, BatchCancel& cancel,
                           const Progress& progress) = 0;
};
