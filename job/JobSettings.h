#pragma once

#include <array>
#include <cstdint>
#include <string>

// What the user chose for one job, as the window or the command line holds it.
struct JobSettings {
    std::string sourcePath;
    std::string outputPath;
    std::array<bool, 3> profiles{true, true, true};  // Modem, LoFi, HiFi
    std::string startTimeText = "0";                 // whole seconds, 0 = not set
    std::string endTimeText = "0";
    int32_t sourceWidth = 720;  // recorded by the last probe of the source
    int32_t sourceHeight = 576;
};
