#pragma once

#include <ogg/ogg.h>

#include <cstdint>
#include <vector>

class OutputStream;

// One Ogg page copied out of libogg (an ogg_page is valid only until the next pageout), with
// the timing the packet writer charges to it.
struct PageRecord {
    PageRecord() = default;
    // Copies the page's header and body; endOfStream from ogg_page_eos, serialNumber from
    // ogg_page_serialno; duration, keyframe and keyframeTime start at 0/false.
    explicit PageRecord(const ogg_page& page);

    // Writes the header bytes, then the body bytes (two writes).
    void writeTo(OutputStream& out) const;

    int32_t duration = 0;  // stream units charged to this page; 0 for header pages
    std::vector<uint8_t> header;
    std::vector<uint8_t> body;
    bool endOfStream = false;
    bool keyframe = false;
    int32_t keyframeTime = 0;  // stream units where the keyframe packet starts
    int32_t serialNumber = 0;
};
