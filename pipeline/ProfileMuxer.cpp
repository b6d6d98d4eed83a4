/*
 * Starts the audio and video encoders of a profile and steps an OggMuxer until no track is left,
 * the output fails or stop() is called. setStreams() must come before startEncoders(), and that
 * before muxBody(). Errors end up in failure_, where the first reason stays.
 */
#include "pipeline/ProfileMuxer.h"

#include <algorithm>

#include "container/EncodedStream.h"
#include "container/OutputStream.h"

ProfileMuxer::ProfileMuxer(std::string sourcePath) : sourcePath_(std::move(sourcePath)) {}

void ProfileMuxer::setStreams(EncodedStream& audio, EncodedStream& video) {
    audio_ = &audio;
    video_ = &video;
}

bool ProfileMuxer::startEncoders() {
    if (!audio_ || !video_) {
        fail("the encoders of " + sourcePath_ + " were never set up");
        return false;
    }
    // Adding a track starts its encoder, which makes the header pages; audio goes first.
    if (!muxer_.addTrack(*audio_) || !muxer_.addTrack(*video_)) {
        const std::string audioReason = audio_->failureReason();
        fail(!audioReason.empty() ? audioReason : video_->failureReason());
        return false;
    }
    return true;
}

void ProfileMuxer::muxBody(OutputStream& out) {
    muxer_.writeHeaders(out);
    while (muxer_.hasTracks() && !stopped_ && !out.failed()) {
        // A track written late (its sound or picture ended early in the source) steps back in
        // time; the progress does not.
        const int64_t time = muxer_.step(out);
        // Steps that return 5000 and then 3000 leave position_ at 5000. The separate load and
        // store are enough because only muxBody() writes it.
        position_ = std::max(position_.load(), time);
    }
    if (stopped_) return;
    if (out.failed()) {
        fail(out.lastError());
    } else if (muxer_.aborted()) {
        std::string reason = video_->failureReason();
        if (reason.empty()) reason = audio_->failureReason();
        if (reason.empty()) reason = "encoding of " + sourcePath_ + " stopped unexpectedly";
        fail(reason);
    }
}

void ProfileMuxer::stop() {
    // Set before the abort, so that muxBody(), once woken by it, sees a requested stop and does
    // not report a failure.
    stopped_ = true;
    muxer_.abort();
}

std::string ProfileMuxer::failureReason() const {
    std::lock_guard<std::mutex> lock(failureMutex_);
    return failure_;
}

void ProfileMuxer::fail(const std::string& reason) {
    std::lock_guard<std::mutex> lock(failureMutex_);
    // An empty reason is replaced, because an empty failure_ means healthy.
    if (failure_.empty()) failure_ = reason.empty() ? "encoding stopped unexpectedly" : reason;
}
