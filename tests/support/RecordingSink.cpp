/*
 * Stands at the end of a media graph in tests and keeps score: the three overridden calls run
 * between enter() and leave(), and in between update counters and flags that a test reads
 * afterwards. An accepted CheckMediaType fixes the frame size against which DoRenderSample
 * measures later video deliveries. The hooks run inside that bracket, so one that blocks holds the
 * call open and lets a concurrent call show up as an overlap.
 */
#include "tests/support/RecordingSink.h"

#include <algorithm>

RecordingSink::RecordingSink(std::vector<VideoLayout> layouts)
    : video_(true), acceptsAudio_(false), layouts_(std::move(layouts)) {}

RecordingSink::RecordingSink(bool acceptsAudio) : video_(false), acceptsAudio_(acceptsAudio) {}

std::vector<VideoLayout> RecordingSink::allLayouts() {
    return {VideoLayout::YV12, VideoLayout::IYUV, VideoLayout::YUY2,  VideoLayout::UYVY,
            VideoLayout::YVYU, VideoLayout::AYUV, VideoLayout::RGB32, VideoLayout::RGB24};
}

int64_t expectedFrameBytes(VideoLayout layout, int32_t width, int32_t height) {
    const int64_t pixels = static_cast<int64_t>(width) * height;
    switch (layout) {
        case VideoLayout::YV12:
        case VideoLayout::IYUV:
            // Three bytes for every two pixels: 160x120 gives 19200 * 3 / 2 = 28800.
            return pixels * 3 / 2;
        case VideoLayout::YUY2:
        case VideoLayout::UYVY:
        case VideoLayout::YVYU:
            return pixels * 2;
        case VideoLayout::RGB24:
            return pixels * 3;
        default:
            return pixels * 4;
    }
}

bool RecordingSink::CheckMediaType(const MediaType& type) {
    enter();
    offered_.push_back(type);
    bool accept = false;
    if (video_) {
        accept = type.major == MajorType::Video && type.format == FormatType::VideoInfo &&
                 std::find(layouts_.begin(), layouts_.end(), type.layout) != layouts_.end();
    } else {
        accept = acceptsAudio_ && type.major == MajorType::Audio &&
                 type.encoding == AudioEncoding::PCM && type.channels == 2 &&
                 type.bitsPerSample == 16 && type.sampleSize == 4;
    }
    // A refused type leaves the earlier accepted type and frame size in force.
    if (accept) {
        configured_ = true;
        accepted_ = type;
        if (video_) frameBytes_ = expectedFrameBytes(type.layout, type.width, type.height);
    }
    leave();
    return accept;
}

void RecordingSink::DoRenderSample(const MediaSample& sample) {
    enter();
    if (!configured_) calledUnconfigured_ = true;
    const int64_t index = samples_++;
    if (video_) {
        if (sample.size != frameBytes_ || sample.actualLength != sample.size) ++wrongSizes_;
    } else {
        // Four bytes make one stereo frame, so 4410 bytes count as a wrong size yet still add 1102
        // frames.
        if (sample.actualLength <= 0 || sample.actualLength % 4 != 0) ++wrongSizes_;
        pcmFrames_ += sample.actualLength / 4;
    }
    if (onSample) onSample(sample, index);
    leave();
}

void RecordingSink::EndOfStream() {
    enter();
    // Counted after enter(), so only a second end is flagged as a call after the end.
    ++ends_;
    if (onEnd) onEnd();
    leave();
}

void RecordingSink::enter() {
    // exchange() returns the old value: true means another call has not left yet.
    if (inCall_.exchange(true)) overlapped_ = true;
    if (ends_ > 0) calledAfterEnd_ = true;
}
