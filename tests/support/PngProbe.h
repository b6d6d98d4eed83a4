#pragma once

#include <string>

// A PNG file as an independent decoder (the ffmpeg command) reads it.
struct PngProbe {
    bool valid = false;  // a PNG that decodes to as many pixels as its header says
    int width = 0;
    int height = 0;
    double meanLuma = 0.0;    // 0 to 255
    double lumaSpread = 0.0;  // standard deviation: near 0 for a blank picture

    static PngProbe of(const std::string& path);
};
