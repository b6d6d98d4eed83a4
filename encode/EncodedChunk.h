#pragma once

#include <cstdint>
#include <vector>

// One video packet of a chunk, copied out of its encoder.
struct ChunkPacket {
    std::vector<uint8_t> bytes;
    int64_t granulePosition = 0;  // counted from the chunk's own first frame
    bool keyframe = false;
    bool endOfStream = false;
};

// What one chunk's encoder made: its header packets, which must be the stream's, and a packet
// per picture of the chunk.
struct EncodedChunk {
    int64_t firstFrame = 0;  // the stream's frame number of the chunk's first picture
    std::vector<uint8_t> identificationHeader;
    std::vector<uint8_t> setupHeader;
    std::vector<ChunkPacket> packets;
};
