#pragma once

#include "job/BatchItemRunner.h"

// Runs a batch item with the job's own parts until the encode session is there to run it.
class InterimItemRunner : public BatchItemRunner {
public:
    BatchOutcome run(const BatchItem& item, BatchCancel& cancel, const Progress& progress) override;
};
