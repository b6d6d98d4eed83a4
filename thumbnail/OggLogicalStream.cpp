/*
 * Feeds pages to libogg and collects the packets they complete.
 */
#include "thumbnail/OggLogicalStream.h"

OggLogicalStream::OggLogicalStream(int serial) {
    ogg_stream_init(&state_, serial);
}

OggLogicalStream::~OggLogicalStream() {
    ogg_stream_clear(&state_);
}

const std::vector<ogg_packet>& OggLogicalStream::take(ogg_page& page) {
    packets_.clear();
    if (ogg_stream_pagein(&state_, &page) != 0) return packets_;
    ogg_packet packet;
    int result;
    // A negative result marks a gap in the data, after which packets can still follow, so only
    // zero ends the loop.
    while ((result = ogg_stream_packetout(&state_, &packet)) != 0) {
        if (result > 0) packets_.push_back(packet);
    }
    return packets_;
}
