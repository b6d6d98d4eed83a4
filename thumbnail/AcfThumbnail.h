#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Expected.h"
#include "container/ContainerReader.h"
#include "container/SeekEntry.h"
#include "media/RgbPicture.h"

// The picture that stands for an ".acf" file in a file manager: a keyframe of its largest
// profile, the first one at or after a tenth of the profile's duration (the first one of all in
// a clip too short to have one there). The file is read through ContainerReader, which holds it
// to the format's limits, and its body cut into pages by libogg. The profile's seek index says
// where to start reading, so only the header pages and the stretch up to that keyframe are read
// and deciphered, and only keyframes are decoded. The Theora header must describe the picture
// the profile records, within the largest picture a file may have, before the decoder takes any
// memory. Gives up early on a damaged file.
class AcfThumbnail {
public:
    // The picture with its longer side at most longestSide pixels (smaller pictures keep their
    // own size), or why there is none, in one line for the user. Never throws but
    // std::bad_alloc.
    static Expected<RgbPicture> make(const std::string& path, int32_t longestSide);

    // The AV stream with the largest picture (ties go to the higher bitrate); nothing when the
    // file holds no AV stream.
    static std::optional<std::size_t> largestProfile(const ContainerReader& reader);
    // Where to start looking for the first video keyframe at or after targetMs: the last entry
    // of the video stream at or before it, since the seek index names only the first keyframe
    // of each page and a later one may share that page; else the stream's first entry; nothing
    // when the index names no keyframe of that stream.
    static std::optional<SeekEntry> startingEntry(const std::vector<SeekEntry>& entries,
                                                  int32_t videoSerial, int64_t targetMs);
};
