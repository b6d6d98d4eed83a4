#pragma once

#include <ogg/ogg.h>

#include <vector>

// The packets of one logical stream of an Ogg body, put back together from its pages by libogg.
// Owns the library's stream state.
class OggLogicalStream {
public:
    explicit OggLogicalStream(int serial);
    ~OggLogicalStream();
    OggLogicalStream(const OggLogicalStream&) = delete;
    OggLogicalStream& operator=(const OggLogicalStream&) = delete;

    int serial() const { return state_.serialno; }
    // Takes a page of this stream and returns the packets that end on it, valid until the next
    // page. A packet begun on a page not seen (the first page read after a jump) is left out.
    const std::vector<ogg_packet>& take(ogg_page& page);

private:
    ogg_stream_state state_;
    std::vector<ogg_packet> packets_;
};
