#pragma once

#include <cstdint>
#include <string>

#include "job/JobSettings.h"

// One line of a batch manifest: one job, with the settings the command line would give it.
struct BatchItem {
    int32_t index = 0;     // 0-based, counting items only (comments and blank lines are not items)
    int32_t line = 0;      // 1-based line of the manifest it came from
    JobSettings settings;  // source and output as absolute paths
    bool html = false;     // write the web pages after a finished job
    bool toolbar = true;   // the pages' graphic toolbar
};
