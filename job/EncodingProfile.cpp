/*
 * Holds the fixed profile table, finds and parses profile names against it, and picks an audio
 * format for a bitrate.
 */
#include "job/EncodingProfile.h"

#include <sstream>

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

bool EncodingProfile::parseChoice(const std::string& list, std::array<bool, 3>& chosen,
                                  std::string& problem) {
    chosen = {false, false, false};
    std::stringstream names(list);
    std::string name;
    bool any = false;
    // An empty name between commas is refused as unknown, while a trailing comma adds no name and
    // a repeated name changes nothing. On failure, chosen keeps the names before the bad one.
    while (std::getline(names, name, ',')) {
        const int index = indexOf(name);
        if (index < 0) {
            problem = "unknown profile \"" + name + "\" (choose from Modem, LoFi, HiFi)";
            return false;
        }
        chosen[static_cast<std::size_t>(index)] = true;
        any = true;
    }
    if (!any) problem = "needs at least one of Modem, LoFi, HiFi";
    return any;
}

AudioFormat AudioFormat::forBitrate(int32_t audioKbps) {
    // Limits are inclusive: 12 gives 11025 Hz mono, 40 gives 22050 Hz stereo and 48 gives 44100 Hz
    // stereo.
    if (audioKbps <= 11) return {8000, 1};
    if (audioKbps <= 16) return {11025, 1};
    if (audioKbps <= 40) return {22050, 2};
    return {44100, 2};
}
