/*
 * Each decoded frame can be delivered in two parts. arrive() first sends the copies the pacer
 * still owes the held frame, then those due for the new frame, which then becomes the held one;
 * finish() settles the last. Conversion waits until a frame has a slot to fill, so a frame that
 * gets none costs nothing.
 */
#include "source/VideoFeed.h"

#include <cmath>
#include <limits>
#include <new>

VideoFeed::VideoFeed(const MediaType& type, int32_t codedWidth, int32_t codedHeight,
                     double framesPerSecond, StreamTiming timing, Deliver deliver)
    : framesPerSecond_(framesPerSecond),
      timing_(timing),
      deliver_(std::move(deliver)),
      packer_(type.layout, type.width, type.height, codedWidth, codedHeight),
      pacer_(framesPerSecond, timing.length),
      held_(av_frame_alloc()),
      lastSeconds_(std::numeric_limits<double>::quiet_NaN()) {
    if (!held_) throw std::bad_alloc();
}

bool VideoFeed::show(const AVFrame& frame, bool packed, int64_t copies) {
    if (copies <= 0) return true;
    if (!packed) {
        std::shared_ptr<std::vector<uint8_t>> buffer = buffers_.take();
        picture_ = packer_.pack(frame, *buffer) ? std::move(buffer) : nullptr;
    }
    if (!picture_) return true;  // cannot be converted: those slots stay empty
    return deliver_({picture_, static_cast<int64_t>(picture_->size()), copies});
}

bool VideoFeed::arrive(AVFrame& frame) {
    double seconds;
    if (frame.best_effort_timestamp == AV_NOPTS_VALUE) {
        // At 25 frames per second, a frame without a timestamp after one at 2.0 s is placed at
        // 2.04 s.
        seconds = std::isnan(lastSeconds_) ? 0.0 : lastSeconds_ + 1.0 / framesPerSecond_;
    } else {
        seconds = timing_.secondsOf(frame.best_effort_timestamp);
    }
    lastSeconds_ = seconds;
    const FramePacer::Step step = pacer_.arrive(seconds);
    if (step.heldCopies > 0) {
        if (!show(*held_, heldPacked_, step.heldCopies)) return false;
        heldPacked_ = true;
    }
    if (step.ended) return false;
    if (!show(frame, false, step.newCopies)) return false;
    // With no new copies show() packed nothing and picture_ is still an older frame's, so held_
    // must be packed if it gets slots later.
    heldPacked_ = step.newCopies > 0;
    // Has to be read before the move below, which resets frame.
    heldDuration_ = frame.pkt_duration > 0 ? frame.pkt_duration * timing_.timeBase : 0.0;
    av_frame_unref(held_.get());
    av_frame_move_ref(held_.get(), &frame);
    holding_ = true;
    return true;
}

void VideoFeed::finish() {
    if (holding_) show(*held_, heldPacked_, pacer_.finish(heldDuration_));
}
