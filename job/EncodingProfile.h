#pragma once

#include <array>
#include <cstdint>
#include <string>

// The three fixed quality profiles, always visited in this order.
struct EncodingProfile {
    const char* name;   // checkbox label and "content-name" value
    int32_t width;      // output width in pixels
    double frameRate;   // frames per second
    int32_t videoKbps;  // 1 kbit = 1000 bit
    int32_t audioKbps;

    static const std::array<EncodingProfile, 3>& all();
    // Index of the profile with this name (exact, case-sensitive), or -1.
    static int indexOf(const std::string& name);
};

// The audio rate and channel count that follow from an audio bitrate.
struct AudioFormat {
    int32_t sampleRate;
    int32_t channels;

    static AudioFormat forBitrate(int32_t audioKbps);
};
