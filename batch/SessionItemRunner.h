#pragma once

#include "batch/BatchItemRunner.h"

// Runs a batch item as an encode session, the one ardentcast-encode runs: the same checks, the
// same messages and the same exit meaning for the item. The output is replaced when it exists
// (the batch has decided by then that the item is to be done), and the web pages are written
// when the item asks for them.
class SessionItemRunner : public BatchItemRunner {
public:
    JobOutcome run(const BatchItem& item, BatchCancel& cancel, const Progress& progress) override;
};
