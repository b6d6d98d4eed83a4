#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "container/ContainerReader.h"
#include "container/SeekEntry.h"
#include "source/RgbPicture.h"

// The picture that stands for an ".acf" file in a file manager: a keyframe of its largest
// profile, the first one at or after a tenth of the profile's duration (the first one of all in
// a clip too short to have one there), found through the profile's seek index and decoded
// alone. Reads only what that takes, and gives up early on a damaged file.
class AcfThumbnail {
public:
    struct Result {
        RgbPicture picture;  // empty on failure
        std::string error;   // why there is no picture, for the user
    };

    // The picture with its longer side at most longestSide pixels (smaller pictures keep their
    // own size). Never throws.
    static Result make(const std::string& path, int32_t longestSide);

    // The AV stream with the largest picture (ties go to the higher bitrate); nothing when the
    // file holds no AV stream.
    static std::optional<std::size_t> largestProfile(const ContainerReader& reader);
    // The keyframe to show among a seek index's entries: the first of the video stream whose
    // time is at or after a tenth of durationMs, else its first; nothing when the index names
    // no keyframe of that stream.
    static std::optional<SeekEntry> chooseKeyframe(const std::vector<SeekEntry>& entries,
                                                   int32_t videoSerial, int64_t durationMs);
};
