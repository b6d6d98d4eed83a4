#include "pipeline/AVContentStream.h"

#include <exception>
#include <new>

#include "container/AcfFormat.h"
#include "container/ByteEncoding.h"
#include "container/Container.h"
#include "container/OutputStream.h"
#include "container/SeekIndexStream.h"
#include "encode/TheoraEncoderSink.h"
#include "encode/VorbisEncoderSink.h"
#include "source/MediaTime.h"
#include "source/SourceMediaInfo.h"

namespace {

namespace Key = AcfFormat::Key;

// Chunks of one keyframe interval (64 frames: 2.6 s of HiFi, 6.4 s of Modem) keep the fewest
// pictures waiting and leave the least work for the last chunk of a job, whose worker has no
// other work beside it.
constexpr int32_t kKeyframeIntervalsPerChunk = 1;

std::string decimal(int64_t value) {
    return std::to_string(value);
}

}  // namespace

AVContentStream::AVContentStream(const std::string& sourcePath, const SourceMediaInfo& probe)
    : sourcePath_(sourcePath),
      audioFirst_(probe.isAudioFirst()),
      hasAudio_(probe.hasAudio()),
      hasVideo_(probe.hasVideo()),
      // The probe already counts a rate the file does not give as 25 frames per second.
      sourceFrameRate_(probe.getFrameRate()),
      audioLength_(probe.hasAudio() ? probe.getAudioLength() : -1.0),
      videoLength_(probe.hasVideo() ? probe.getVideoLength() : -1.0),
      muxer_(sourcePath),
      pass_(std::make_shared<DecodingPass>(sourcePath, std::string())) {
    endTime_ = videoLength_ > audioLength_ ? videoLength_ : audioLength_;
}

AVContentStream::~AVContentStream() {
    // The pass's threads call into the sinks and the muxer: they end first.
    pass_->shutdown();
}

void AVContentStream::createAudioSink() {
    if (hasAudio_ && !audioSink_) audioSink_ = std::make_unique<VorbisEncoderSink>();
}

void AVContentStream::createVideoSink() {
    if (hasVideo_ && !videoSink_)
        videoSink_ = std::make_unique<TheoraEncoderSink>(sourceFrameRate_);
}

void AVContentStream::setChunkScheduler(std::shared_ptr<ChunkScheduler> scheduler) {
    if (videoSink_) videoSink_->setChunkScheduler(std::move(scheduler), kKeyframeIntervalsPerChunk);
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
    if (seekIndexStream_) seekIndexStream_->setSeekIndex(&muxer_.seekIndex(), id);
}

void AVContentStream::prepareMetadata() {
    connected_ = false;
    if (!audioSink_ && !videoSink_) {
        fail("no audio or video stream of " + sourcePath_ + " can be decoded");
        return;
    }
    // A profile needs both halves; a stream that cannot be delivered fails the job here rather
    // than producing a file without sound or picture.
    if (!videoSink_) {
        fail("the video of " + sourcePath_ + " cannot be decoded");
    } else if (!audioSink_) {
        fail("the audio of " + sourcePath_ + " cannot be decoded");
    } else {
        muxer_.setStreams(*audioSink_, *videoSink_);
        // The sinks connect in the order the probe met their streams.
        MediaSink& first = audioFirst_ ? static_cast<MediaSink&>(*audioSink_) : *videoSink_;
        MediaSink& second = audioFirst_ ? static_cast<MediaSink&>(*videoSink_) : *audioSink_;
        std::string reason;
        try {
            reason = pass_->connect(
                muxer_, first, audioFirst_ ? MajorType::Audio : MajorType::Video, second,
                audioFirst_ ? MajorType::Video : MajorType::Audio, startTime_, endTime_);
        } catch (const std::bad_alloc&) {
            reason = "out of memory while opening " + sourcePath_;
        } catch (const std::exception& error) {
            reason = "cannot open " + sourcePath_ + ": " + error.what();
        }
        if (reason.empty()) {
            connected_ = true;
        } else if (!stopRequested()) {
            fail(reason);
        }
    }

    const int32_t audioBitrate = audioSink_ ? audioSink_->getMaxBitrate() : 0;
    const int32_t videoBitrate = videoSink_ ? videoSink_->getBitrate() : 0;
    setProperty(Key::kContentId, decimal(contentId_));
    setProperty(Key::kContentType, AcfFormat::kContentTypeAV);
    if (audioSink_) setProperty(Key::kAudioBitrate, decimal(audioBitrate));
    if (videoSink_) setProperty(Key::kVideoBitrate, decimal(videoBitrate));
    setProperty(Key::kRequiredBitrate, decimal(static_cast<int32_t>(audioBitrate + videoBitrate)));
    double duration = endTime_ - startTime_;
    if (duration == 0.0) duration = videoLength_ > audioLength_ ? videoLength_ : audioLength_;
    setProperty(Key::kContentDuration, decimal(MediaTime::toMilliseconds(duration)));
    setProperty(Key::kVideoWidth, decimal(videoSink_ ? videoSink_->getWidth() : 0));
    setProperty(Key::kVideoHeight, decimal(videoSink_ ? videoSink_->getHeight() : 0));
    // Frames per 1000 s: the same ×1000, truncated and held to 32 bits, as a time's milliseconds.
    setProperty(Key::kVideoFpsNum,
                decimal(videoSink_ ? MediaTime::toMilliseconds(videoSink_->getFrameRate()) : 0));
    setProperty(Key::kVideoFpsDen, decimal(1000));
    setProperty(Key::kAudioChannels, decimal(audioSink_ ? audioSink_->getChannels() : 0));
    setProperty(Key::kAudioSampleRate, decimal(audioSink_ ? audioSink_->getSampleRate() : 0));
    setProperty(Key::kEncryptionMode, AcfFormat::kCrx);
    streamKey_ = randomBytes(AcfFormat::kStreamKeyLength);
    setProperty(Key::kEncryptionKey, toHex(streamKey_.data(), streamKey_.size()));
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
    if (connected_ && failureReason().empty() && !stopRequested()) pass_->writeBody(muxer_, out);
    finished_ = true;
}

bool AVContentStream::stopRequested() const {
    return cancelRequested_ || pass_->stopped();
}

int32_t AVContentStream::progress() const {
    if (finished_) return 100;
    const double range = endTime_ - startTime_;
    if (!(range > 0.0)) return 0;
    const double p = static_cast<double>(muxer_.position() / 10) / range;
    if (p >= 100.0) return 100;
    const auto percent = static_cast<int32_t>(p) + 1;
    if (percent < 0) return 0;
    return percent > 100 ? 100 : percent;
}

void AVContentStream::cancel() {
    cancelRequested_ = true;
    // The job's other profiles share the pass: they stop too.
    pass_->cancel();
}

std::string AVContentStream::failureReason() const {
    {
        std::lock_guard<std::mutex> lock(failureMutex_);
        if (!failureReason_.empty()) return failureReason_;
    }
    // Another profile's failure, or the decoder's, ends this one too.
    return pass_->failureReason();
}

void AVContentStream::fail(const std::string& reason) {
    {
        std::lock_guard<std::mutex> lock(failureMutex_);
        if (failureReason_.empty()) failureReason_ = reason;
    }
    // The job is lost: the other profiles need not go on.
    pass_->fail(reason);
}
