#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "media/FfmpegPointers.h"
#include "source/AudioConverter.h"
#include "source/BufferPool.h"
#include "source/Delivery.h"
#include "source/SampleAligner.h"
#include "source/StreamTiming.h"

// Turns the decoded frames of the audio stream into the deliveries every audio sink receives:
// interleaved 16-bit stereo at the source rate (AudioConverter), placed on the range's sample grid
// (SampleAligner: gaps filled with silence, overlaps and what lies outside the range dropped).
class AudioFeed {
public:
    // Hands a delivery to the sinks; false once they take no more.
    using Deliver = std::function<bool(const Delivery&)>;

    AudioFeed(int32_t sampleRate, StreamTiming timing, Deliver deliver);

    // One decoded frame, in order. False when the stream ends here: the range end is reached,
    // or a delivery was refused.
    bool arrive(const AVFrame& frame);
    // No frame follows: what the converter still holds.
    void finish();

private:
    // Delivers count converted sample frames starting at the given time (NaN: right after the
    // previous ones).
    bool place(double seconds, int64_t count);

    const StreamTiming timing_;
    const Deliver deliver_;
    AudioConverter converter_;
    SampleAligner aligner_;
    BufferPool buffers_;
    const std::shared_ptr<const std::vector<uint8_t>> silence_;
};
