#include "job/EncodingProfile.h"

const std::array<EncodingProfile, 3>& EncodingProfile::all() {
    static const std::array<EncodingProfile, 3> profiles{{
        {"Modem", 240, 10.0, 40, 12},
        {"LoFi", 320, 22.0, 256, 40},
        {"HiFi", 432, 25.0, 512, 48},
    }};
    return profiles;
}

int EncodingProfile::indexOf(const std::string& name) {
    const auto& profiles = all();
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        if (name == profiles[i].name) return static_cast<int>(i);
    }
    return -1;
}

AudioFormat AudioFormat::forBitrate(int32_t audioKbps) {
    if (audioKbps <= 11) return {8000, 1};
    if (audioKbps <= 16) return {11025, 1};
    if (audioKbps <= 40) return {22050, 2};
    return {44100, 2};
}
