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
    // A comma-separated choice of profile names ("Modem,LoFi") into chosen; false with the problem
    // in words ("unknown profile ..." or "needs at least one of ...") for a wrong or empty list.
    static bool parseChoice(const std::string& list, std::array<bool, 3>& chosen,
                            std::string& problem);
};

// The audio rate and channel count that follow from an audio bitrate.
struct AudioFormat {
    int32_t sampleRate;
    int32_t channels;

    static AudioFormat forBitrate(int32_t audioKbps);
};
