#include "source/AVContentStream.h"

#include <cstdio>

#include "container/ByteEncoding.h"
#include "container/Container.h"
#include "container/OggMuxer.h"
#include "container/OutputStream.h"
#include "container/PageSource.h"
#include "container/SeekIndexStream.h"
#include "container/SpoolOutputStream.h"
#include "encode/TheoraEncoderSink.h"
#include "encode/VorbisEncoderSink.h"
#include "source/DecodingGraph.h"
#include "source/EncodeAhead.h"
#include "source/MediaDetector.h"
#include "source/MediaTime.h"

namespace {

constexpr int kStreamKeyLength = 8;

std::string decimal(int64_t value) {
    return std::to_string(value);
}

}  // namespace

AVContentStream::AVContentStream(const std::string& sourcePath)
    : sourcePath_(sourcePath), muxer_(std::make_unique<OggMuxer>()) {
    probe();
}

AVContentStream::~AVContentStream() {
    if (aheadThread_.joinable()) {
        cancelRequested_ = true;
        {
            std::lock_guard<std::mutex> lock(aheadMutex_);
            if (aheadState_ == AheadState::Waiting) aheadState_ = AheadState::Abandoned;
        }
        if (ahead_) ahead_->notify();
        stopEverything();
        aheadThread_.join();
    }
    // The graph's threads call into the sinks: they go first.
    graph_.reset();
    audioSink_.reset();
    videoSink_.reset();
}

void AVContentStream::probe() {
    const MediaDetector detector(sourcePath_);
    if (detector.streams().size() > 3) std::printf("Il file %s non esiste.", sourcePath_.c_str());
    // The graph delivers the first stream of each kind, so that one's rate and length count.
    for (const DetectedStream& stream : detector.streams()) {
        if (stream.major == MajorType::Audio) {
            if (firstStreamKind_ == -1) firstStreamKind_ = 0;
            if (hasAudio_) continue;
            hasAudio_ = true;
            audioLength_ = stream.length;
        } else {
            if (firstStreamKind_ == -1) firstStreamKind_ = 1;
            if (hasVideo_) continue;
            hasVideo_ = true;
            videoLength_ = stream.length;
            // The decoding layer reports true rates, so no correction beyond the unknown case.
            sourceFrameRate_ = stream.frameRate == 0.0 ? 25.0 : stream.frameRate;
        }
    }
    endTime_ = videoLength_ > audioLength_ ? videoLength_ : audioLength_;
}

void AVContentStream::createAudioSink() {
    if (hasAudio_ && !audioSink_) audioSink_ = std::make_unique<VorbisEncoderSink>();
}

void AVContentStream::createVideoSink() {
    if (hasVideo_ && !videoSink_)
        videoSink_ = std::make_unique<TheoraEncoderSink>(sourceFrameRate_);
}

TheoraSettings* AVContentStream::getVideoSettings() {
    return videoSink_.get();
}
VorbisSettings* AVContentStream::getAudioSettings() {
    return audioSink_.get();
}
void AVContentStream::deleteVideoSink() {
    videoSink_.reset();
}
void AVContentStream::deleteAudioSink() {
    audioSink_.reset();
}
bool AVContentStream::hasVideoSink() const {
    return videoSink_ != nullptr;
}
bool AVContentStream::hasAudioSink() const {
    return audioSink_ != nullptr;
}

void AVContentStream::attach(Container& container) {
    auto seekIndexStream = std::make_unique<SeekIndexStream>();
    seekIndexStream_ = seekIndexStream.get();
    container.addStream(std::move(seekIndexStream));
}

void AVContentStream::setContentId(int32_t id) {
    contentId_ = id;
    if (seekIndexStream_) seekIndexStream_->setSeekIndex(&muxer_->seekIndex(), id);
}

void AVContentStream::prepareMetadata() {
    audioConnected_ = false;
    videoConnected_ = false;
    if (!audioSink_ && !videoSink_) {
        fail("no audio or video stream of " + sourcePath_ + " can be decoded");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(graphMutex_);
        graph_ = std::make_unique<DecodingGraph>(sourcePath_);
    }
    auto connectVideo = [this] {
        if (videoSink_) videoConnected_ = graph_->connectSink(*videoSink_, MajorType::Video);
    };
    auto connectAudio = [this] {
        if (audioSink_) audioConnected_ = graph_->connectSink(*audioSink_, MajorType::Audio);
    };
    if (firstStreamKind_ == 1) {
        connectVideo();
        connectAudio();
    } else if (firstStreamKind_ == 0) {
        connectAudio();
        connectVideo();
    }
    graph_->setTimeRange(startTime_, endTime_);

    // A profile needs both halves; a stream that cannot be delivered fails the job here rather
    // than producing a file without sound or picture.
    if (!videoSink_ || !videoConnected_) {
        fail(graph_->failureReason().empty() ? "the video of " + sourcePath_ + " cannot be decoded"
                                             : graph_->failureReason());
    } else if (!audioSink_ || !audioConnected_) {
        fail(graph_->failureReason().empty() ? "the audio of " + sourcePath_ + " cannot be decoded"
                                             : graph_->failureReason());
    }

    const int32_t audioBitrate = audioSink_ ? audioSink_->getMaxBitrate() : 0;
    const int32_t videoBitrate = videoSink_ ? videoSink_->getBitrate() : 0;
    setProperty("content-id", decimal(contentId_));
    setProperty("content-type", "zephra-av");
    if (audioSink_) setProperty("audio-bitrate", decimal(audioBitrate));
    if (videoSink_) setProperty("video-bitrate", decimal(videoBitrate));
    setProperty("required-bitrate", decimal(static_cast<int32_t>(audioBitrate + videoBitrate)));
    double duration = endTime_ - startTime_;
    if (duration == 0.0) duration = videoLength_ > audioLength_ ? videoLength_ : audioLength_;
    setProperty("content-duration", decimal(MediaTime::toMilliseconds(duration)));
    setProperty("video-width", decimal(videoSink_ ? videoSink_->getWidth() : 0));
    setProperty("video-height", decimal(videoSink_ ? videoSink_->getHeight() : 0));
    setProperty("video-fps-num",
                decimal(videoSink_ ? MediaTime::toMilliseconds(videoSink_->getFrameRate()) : 0));
    setProperty("video-fps-den", decimal(1000));
    setProperty("audio-channels", decimal(audioSink_ ? audioSink_->getChannels() : 0));
    setProperty("audio-sample-rate", decimal(audioSink_ ? audioSink_->getSampleRate() : 0));
    setProperty("encryption-mode", "crx");
    streamKey_ = randomBytes(kStreamKeyLength);
    setProperty("encryption-key", toHex(streamKey_.data(), streamKey_.size()));

    if (ahead_ && failureReason().empty()) {
        aheadState_ = AheadState::Waiting;
        aheadThread_ = std::thread(&AVContentStream::runAhead, this);
    }
}

int64_t AVContentStream::requiredBitrate() const {
    int64_t bitrate = 0;
    if (audioSink_) bitrate += audioSink_->getMaxBitrate();
    if (videoSink_) bitrate += videoSink_->getBitrate();
    return bitrate;
}

void AVContentStream::writeBody(OutputStream& out) {
    out.setCipher(1, streamKey_.data(), static_cast<int32_t>(streamKey_.size()));
    streamKey_.clear();
    out.mark();
    if (!graph_ || !failureReason().empty() || !audioConnected_ || !videoConnected_) {
        finished_ = true;
        return;
    }
    if (!aheadThread_.joinable()) {
        encodeBody(out);
        finished_ = true;
        return;
    }

    std::unique_lock<std::mutex> lock(aheadMutex_);
    if (aheadState_ == AheadState::Waiting) {
        // No core came free before our turn: encode straight into the file.
        aheadState_ = AheadState::Abandoned;
        lock.unlock();
        ahead_->notify();
        aheadThread_.join();
        encodeBody(out);
    } else {
        aheadChanged_.wait(lock, [this] { return aheadState_ == AheadState::Done; });
        lock.unlock();
        aheadThread_.join();
        if (spool_->failed()) {
            fail(spool_->lastError());
        } else if (failureReason().empty() && !stopRequested() && !spool_->copyTo(out)) {
            fail(spool_->lastError());
        }
        spool_.reset();
    }
    finished_ = true;
}

void AVContentStream::runAhead() {
    const bool slot = ahead_->acquire([this] {
        std::lock_guard<std::mutex> lock(aheadMutex_);
        return aheadState_ == AheadState::Abandoned || cancelRequested_;
    });
    bool run = false;
    {
        std::lock_guard<std::mutex> lock(aheadMutex_);
        if (slot && aheadState_ == AheadState::Waiting) {
            aheadState_ = AheadState::Running;
            run = true;
        } else {
            aheadState_ = AheadState::Abandoned;
        }
    }
    if (run) {
        auto spool = std::make_unique<SpoolOutputStream>(ahead_->spoolFolder());
        if (!spool->failed()) encodeBody(*spool);
        {
            std::lock_guard<std::mutex> lock(aheadMutex_);
            spool_ = std::move(spool);
            aheadState_ = AheadState::Done;
        }
        aheadChanged_.notify_all();
    }
    if (slot) ahead_->release();
}

void AVContentStream::encodeBody(OutputStream& out) {
    if (!muxer_->addTrack(*audioSink_) || !muxer_->addTrack(*videoSink_)) {
        fail(!audioSink_->failureReason().empty() ? audioSink_->failureReason()
                                                  : videoSink_->failureReason());
        return;
    }
    muxer_->writeHeaders(out);
    graph_->run();
    while (muxer_->hasTracks() && !stopRequested() && !out.failed()) {
        position_ = muxer_->step(out);
    }
    if (stopRequested() || out.failed() || muxer_->aborted()) graph_->stop();
    graph_->waitForCompletion();
    graph_->stop();
    graph_->waitForCompletion();

    if (!stopRequested() && muxer_->aborted()) {
        std::string reason = videoSink_->failureReason();
        if (reason.empty()) reason = audioSink_->failureReason();
        if (reason.empty()) reason = graph_->failureReason();
        if (reason.empty()) reason = "encoding of " + sourcePath_ + " stopped unexpectedly";
        fail(reason);
    }
}

bool AVContentStream::stopRequested() const {
    return cancelRequested_ || (ahead_ && ahead_->cancelled());
}

void AVContentStream::stopEverything() {
    {
        std::lock_guard<std::mutex> lock(graphMutex_);
        if (graph_) graph_->stop();
    }
    // A muxer step may be waiting for a page that a stopped graph will never produce.
    if (audioSink_) audioSink_->getPageSource().abort();
    if (videoSink_) videoSink_->getPageSource().abort();
}

int32_t AVContentStream::progress() const {
    if (finished_) return 100;
    const double range = endTime_ - startTime_;
    if (!(range > 0.0)) return 0;
    const double p = static_cast<double>(position_.load() / 10) / range;
    if (p >= 100.0) return 100;
    const auto percent = static_cast<int32_t>(p) + 1;
    if (percent < 0) return 0;
    return percent > 100 ? 100 : percent;
}

void AVContentStream::cancel() {
    cancelRequested_ = true;
    // Profiles encoding ahead belong to the same job: they stop too.
    if (ahead_) ahead_->cancel();
    stopEverything();
}

std::string AVContentStream::failureReason() const {
    std::lock_guard<std::mutex> lock(failureMutex_);
    return failureReason_;
}

void AVContentStream::fail(const std::string& reason) {
    {
        std::lock_guard<std::mutex> lock(failureMutex_);
        if (failureReason_.empty()) failureReason_ = reason;
    }
    // The job is lost: profiles encoding ahead need not go on.
    if (ahead_) ahead_->cancel();
}
