/*
 * Checks an encoded chunk against the state of the stream, then passes its packets one by one to
 * the Ogg writer. All the checks come before the first packet is submitted, so a refused chunk
 * changes neither the stream nor the counters. The frame count grows by one for each packet, and
 * the next chunk must begin exactly there.
 */
#include "encode/ChunkJoiner.h"

#include <ogg/ogg.h>

#include "encode/OggPacketWriter.h"

ChunkJoiner::ChunkJoiner(OggPacketWriter& writer, std::vector<uint8_t> identificationHeader,
                         std::vector<uint8_t> setupHeader, int granuleShift)
    : writer_(writer),
      identificationHeader_(std::move(identificationHeader)),
      setupHeader_(std::move(setupHeader)),
      granuleShift_(granuleShift) {}

Expected<void> ChunkJoiner::join(const EncodedChunk& chunk) {
    const std::string which = "the video chunk from frame " + std::to_string(chunk.firstFrame);
    if (ended_) return Error{which + " comes after the end of the stream"};
    if (chunk.identificationHeader != identificationHeader_ || chunk.setupHeader != setupHeader_) {
        // Its packets are coded against other tables and would decode wrongly.
        return Error{which + " was encoded with other stream headers and cannot be joined"};
    }
    if (chunk.firstFrame != framesJoined_) {
        return Error{which + " does not follow frame " + std::to_string(framesJoined_)};
    }
    if (chunk.packets.empty() || !chunk.packets.front().keyframe) {
        return Error{which + " does not start with a keyframe"};
    }
    // A Theora granule position holds the keyframe's number above the shift and the frames since
    // it below, so the offset moves only the upper part. With shift 6 and first frame 128 it is
    // 8192: position 67 (keyframe 1, 3 frames on) becomes 8259 (keyframe 129, 3 on).
    const int64_t granuleOffset = chunk.firstFrame << granuleShift_;
    for (const ChunkPacket& source : chunk.packets) {
        ogg_packet packet{};
        packet.packet = const_cast<unsigned char*>(source.bytes.data());
        packet.bytes = static_cast<long>(source.bytes.size());
        packet.granulepos =
            source.granulePosition >= 0 ? source.granulePosition + granuleOffset : -1;
        packet.e_o_s = source.endOfStream ? 1 : 0;
        writer_.submitDataPacket(packet, 1, source.keyframe);
        if (source.endOfStream) ended_ = true;
    }
    framesJoined_ += static_cast<int64_t>(chunk.packets.size());
    return {};
}
