#pragma once

#include <vector>

#include "batch/BatchItem.h"

// --dry-run: what a batch would do with each item, without doing it. An item to encode is probed
// and shown with its projected size, the same projection as ardentcast-encode --info --json; one
// whose output is done already is shown as skipped, and a source the encoder would refuse with
// its reason. Prints to standard output; returns the exit status (always 0: nothing ran).
class BatchDryRun {
public:
    static int print(const std::vector<BatchItem>& items, bool force);
};
