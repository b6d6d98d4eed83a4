#pragma once

#include <theora/theora.h>

#include <functional>
#include <string>

#include "base/Expected.h"
#include "encode/CodecHandle.h"

// One libtheora encoder, made from a codec info: its headers, then pictures in and their packets
// out. A stream encoded in one piece has one; a stream encoded as chunks has one per chunk, each
// made from the same info, and each must then give the same headers as the stream's own.
//
// The encoder runs one picture behind: a picture's packet is taken out before the next picture
// goes in, or by the last drain, which marks the stream's last packet when asked to.
class TheoraCodec {
public:
    using PacketHandler = std::function<void(ogg_packet& packet)>;

    TheoraCodec() = default;
    TheoraCodec(const TheoraCodec&) = delete;
    TheoraCodec& operator=(const TheoraCodec&) = delete;

    // Creates the encoder with its rate control. The reason says what the library refused.
    Expected<void> open(const theora_info& info);
    // The identification header packet; valid until the next call on this codec.
    Expected<void> identificationHeader(const PacketHandler& handler);
    // The setup header packet (quantisers and Huffman tables); valid until the next call.
    Expected<void> setupHeader(const PacketHandler& handler);
    // Hands the packets of the previous picture to handler, then encodes this one.
    Expected<void> encode(yuv_buffer& picture, const PacketHandler& handler);
    // Hands the packets still inside the encoder to handler. last: the final one ends the stream
    // (and no picture may follow).
    void drain(bool last, const PacketHandler& handler);

    // Frame count of a granule position of streams made with this info is (position >> shift)
    // + (position & ((1 << shift) - 1)).
    static int granuleShift(const theora_info& info);

private:
    using State = CodecHandle<theora_state, theora_clear>;

    State state_;
    bool pending_ = false;  // a picture went in and its packet is still inside
    uint32_t width_ = 0;
    uint32_t height_ = 0;
};
