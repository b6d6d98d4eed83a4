#pragma once

#include <cstdint>

// One keyframe page of an AV body.
struct SeekEntry {
    int64_t offset = 0;        // byte offset of the page from the first byte of the AV body
    int32_t serialNumber = 0;  // Ogg serial number: 0 audio, 1 video
    int64_t position = 0;      // stream units: samples for audio, frames for video
    int64_t time = 0;          // milliseconds

    bool operator==(const SeekEntry& o) const {
        return offset == o.offset && serialNumber == o.serialNumber && position == o.position &&
               time == o.time;
    }
};
