#pragma once

#include <cstddef>
#include <functional>

#include "media/FfmpegPointers.h"
#include "source/BoundedQueue.h"

using PacketQueue = BoundedQueue<PacketPtr>;

// The decoder of one stream of the source: compressed packets go in through a bounded queue that
// the demuxer fills, decoded frames come out to a handler, on the caller's thread. Broken packets
// and frames are skipped, as players do.
class StreamDecoder {
public:
    // maxPackets, maxBytes: how much may wait in the queue, so that memory stays bounded however
    // far one stream runs ahead of the other in the file.
    StreamDecoder(CodecContextPtr codec, std::size_t maxPackets, std::size_t maxBytes);

    PacketQueue& packets() { return packets_; }

    // Decodes the packets as they arrive and hands every frame to handle (which may take the
    // frame's data), until the queue ends (the decoder is then drained), the queue is shut down,
    // or handle returns false. The frame is unreferenced after handle returns.
    void decode(const std::function<bool(AVFrame& frame)>& handle);
    // Nothing more is read for this stream: the queue is shut down, which also ends decode().
    void stop() { packets_.shutdown(); }

private:
    // Takes every frame the decoder has ready; false when handle said to end.
    bool drain(AVFrame& frame, const std::function<bool(AVFrame&)>& handle);

    CodecContextPtr codec_;
    PacketQueue packets_;
};
