#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "media/FfmpegPointers.h"
#include "media/MediaType.h"
#include "source/BufferPool.h"
#include "source/Delivery.h"
#include "source/FramePacer.h"
#include "source/StreamTiming.h"
#include "source/VideoFramePacker.h"

// Turns the decoded frames of the video stream into the deliveries every video sink receives:
// each picture laid out as the sinks negotiated (VideoFramePacker), at a constant frame rate
// (FramePacer: a picture that lasts several slots is delivered once with that many copies), cut
// to the time range. A frame is held until the next one says how long it lasts.
class VideoFeed {
public:
    // Hands a delivery to the sinks; false once they take no more.
    using Deliver = std::function<bool(const Delivery&)>;

    // codedWidth, codedHeight: the stream's own picture size; type: the layout and even size
    // the sinks accepted.
    VideoFeed(const MediaType& type, int32_t codedWidth, int32_t codedHeight,
              double framesPerSecond, StreamTiming timing, Deliver deliver);

    // One decoded frame, in presentation order; its data is taken over. False when the stream
    // ends here: the frame lies past the range end, or a delivery was refused.
    bool arrive(AVFrame& frame);
    // No frame follows: the held picture fills the slots it lasts.
    void finish();

private:
    // Delivers a picture for a number of slots; packed: it is the picture packed last.
    bool show(const AVFrame& frame, bool packed, int64_t copies);

    const double framesPerSecond_;
    const StreamTiming timing_;
    const Deliver deliver_;
    VideoFramePacker packer_;
    FramePacer pacer_;
    BufferPool buffers_;
    FramePtr held_;
    bool holding_ = false;
    // The picture packed last; while heldPacked_ it is the held frame's, so that repeating the
    // held frame costs no second conversion. Null when that frame could not be converted.
    std::shared_ptr<const std::vector<uint8_t>> picture_;
    bool heldPacked_ = false;
    double heldDuration_ = 0.0;
    double lastSeconds_;
};
