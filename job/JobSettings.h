#pragma once

#include <array>
#include <string>

// What the user chose for one job, as the window or the command line holds it: the texts as
// typed. The checks turn them into a ValidatedJob.
struct JobSettings {
    std::string sourcePath;
    std::string outputPath;
    std::array<bool, 3> profiles{true, true, true};  // Modem, LoFi, HiFi
    std::string startTimeText = "0";                 // whole seconds, 0 = not set
    std::string endTimeText = "0";
};
