#pragma once

#include <map>
#include <string>
#include <vector>

#include "batch/BatchItem.h"

// --dry-run: what a batch would do with each item, without doing it, by the run's own rule
// (BatchPlan). An item to encode is probed and shown with its projected size, the same
// projection as ardentcast-encode --info --json, with the folder the run would make for it and
// why an existing output would be replaced; one whose output is done already is shown as
// skipped, and an item the run would refuse with its reason. Prints to standard output; returns
// the exit status (always 0: nothing ran).
class BatchDryRun {
public:
    // madeSettings: what the journal says each output was made with.
    static int print(const std::vector<BatchItem>& items, bool force,
                     const std::map<std::string, std::string>& madeSettings);
};
