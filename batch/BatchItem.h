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
    // Why the line cannot be run, when it cannot; it is then refused with this reason and the
    // other items go on. problemColumn is 1-based, in characters.
    std::string problem;
    int32_t problemColumn = 0;

    // The settings that shape the output, in one canonical line ("profiles=Modem,LoFi start=0
    // end=0 html=0 toolbar=1"): two lines that mean the same give the same text, whatever their
    // spelling, so an output made for one stands for the other.
    std::string settingsText() const;
};
