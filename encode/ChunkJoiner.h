#pragma once

#include <cstdint>
#include <vector>

#include "base/Expected.h"
#include "encode/EncodedChunk.h"

class OggPacketWriter;

// Joins the chunks of a profile's video, in order, into its one Ogg stream, which carries the
// headers of the stream's own encoder: a chunk's packets are taken only when its encoder made
// the same identification and setup headers (the packets are coded against them), and their
// granule positions, counted from the chunk's first frame, are moved on to the stream's count.
// Pages and their keyframe marks come from the writer as for a stream encoded in one piece.
class ChunkJoiner {
public:
    ChunkJoiner(OggPacketWriter& writer, std::vector<uint8_t> identificationHeader,
                std::vector<uint8_t> setupHeader, int granuleShift);

    // Appends the chunk's packets. Refused, with nothing written, when its headers differ from
    // the stream's, when it does not begin where the stream has got to, when it does not start
    // with a keyframe, or when the stream has already ended.
    Expected<void> join(const EncodedChunk& chunk);
    int64_t framesJoined() const { return framesJoined_; }
    bool ended() const { return ended_; }

private:
    OggPacketWriter& writer_;
    const std::vector<uint8_t> identificationHeader_;
    const std::vector<uint8_t> setupHeader_;
    const int granuleShift_;
    int64_t framesJoined_ = 0;
    bool ended_ = false;
};
