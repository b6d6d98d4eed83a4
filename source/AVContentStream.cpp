/*
 * Produces one content stream of a container: the metadata properties, then an enciphered Ogg body
 * of Theora video and Vorbis audio decoded from a source. Sinks are created first,
 * prepareMetadata() connects them to the decoding pass and makes the stream key, and writeBody()
 * uses that key and lets the pass run. startEncoders() has to come before muxBody(), which moves
 * pages from the muxer to the output. The pass is shared with the job's other profiles, so a
 * failure or cancel goes to it, and its state is read back by stopRequested() and failureReason().
 */
#include "source/AVContentStream.h"

#include <cstdio>
#include <exception>
#include <new>

#include "container/AcfFormat.h"
#include "container/ByteEncoding.h"
#include "container/Container.h"
#include "container/OggMuxer.h"
#include "container/OutputStream.h"
#include "container/PageSource.h"
#include "container/SeekIndexStream.h"
#include "encode/TheoraEncoderSink.h"
#include "encode/VorbisEncoderSink.h"
#include "source/MediaDetector.h"
#include "source/MediaTime.h"

namespace {

namespace Key = AcfFormat::Key;

std::string decimal(int64_t value) {
    return std::to_string(value);
}

}  // namespace

AVContentStream::AVContentStream(const std::string& sourcePath)
    : sourcePath_(sourcePath),
      muxer_(std::make_unique<OggMuxer>()),
      pass_(std::make_shared<DecodingPass>(sourcePath, std::string())) {
    probe();
}

AVContentStream::~AVContentStream() {
    // The pass's threads call into the sinks: they end first.
    pass_->shutdown();
    audioSink_.reset();
    videoSink_.reset();
}

// firstStreamKind_ goes from -1 to 0 when audio is met first, to 1 when anything else is;
// prepareMetadata() takes its connection order from it.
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
    // A repeated call keeps the sink, and with it the settings already made.
    if (hasAudio_ && !audioSink_) audioSink_ = std::make_unique<VorbisEncoderSink>();
}

void AVContentStream::createVideoSink() {
    if (hasVideo_ && !videoSink_)
        videoSink_ = std::make_unique<TheoraEncoderSink>(sourceFrameRate_);
}

// Null until createVideoSink() has made a sink; the pointer ends with deleteVideoSink().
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
    // The stream is handed to the container below; this plain pointer stays for setContentId(),
    // which therefore has to come after attach() to reach the index.
    seekIndexStream_ = seekIndexStream.get();
    container.addStream(std::move(seekIndexStream));
}

void AVContentStream::setContentId(int32_t id) {
    contentId_ = id;
    if (seekIndexStream_) seekIndexStream_->setSeekIndex(&muxer_->seekIndex(), id);
}

// Without any sink this returns before a property is set. After a later failure the properties are
// still written, but connected_ stays false and writeBody() skips the body.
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
        // The sinks connect in the order the probe met their streams.
        const bool audioFirst = firstStreamKind_ == 0;
        MediaSink& first = audioFirst ? static_cast<MediaSink&>(*audioSink_) : *videoSink_;
        MediaSink& second = audioFirst ? static_cast<MediaSink&>(*videoSink_) : *audioSink_;
        std::string reason;
        try {
            reason = pass_->connect(*this, first, audioFirst ? MajorType::Audio : MajorType::Video,
                                    second, audioFirst ? MajorType::Video : MajorType::Audio,
                                    startTime_, endTime_);
        } catch (const std::bad_alloc&) {
            reason = "out of memory while opening " + sourcePath_;
        } catch (const std::exception& error) {
            reason = "cannot open " + sourcePath_ + ": " + error.what();
        }
        // An empty reason means connected. A connection broken off by a stop is not recorded as a
        // failure.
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
    // An empty range falls back to the longer of the two streams.
    if (duration == 0.0) duration = videoLength_ > audioLength_ ? videoLength_ : audioLength_;
    setProperty(Key::kContentDuration, decimal(MediaTime::toMilliseconds(duration)));
    setProperty(Key::kVideoWidth, decimal(videoSink_ ? videoSink_->getWidth() : 0));
    setProperty(Key::kVideoHeight, decimal(videoSink_ ? videoSink_->getHeight() : 0));
    // Frames per 1000 s: the same ×1000, truncated and held to 32 bits, as a time's milliseconds.
    setProperty(Key::kVideoFpsNum,
                decimal(videoSink_ ? MediaTime::toMilliseconds(videoSink_->getFrameRate()) : 0));
    // A rate of 25.0 is stored as 25000 over 1000.
    setProperty(Key::kVideoFpsDen, decimal(1000));
    setProperty(Key::kAudioChannels, decimal(audioSink_ ? audioSink_->getChannels() : 0));
    setProperty(Key::kAudioSampleRate, decimal(audioSink_ ? audioSink_->getSampleRate() : 0));
    setProperty(Key::kEncryptionMode, AcfFormat::kCrx);
    // A new key for each call: the property carries it as hex, while writeBody() needs the raw
    // bytes.
    streamKey_ = randomBytes(AcfFormat::kStreamKeyLength);
    setProperty(Key::kEncryptionKey, toHex(streamKey_.data(), streamKey_.size()));
}

int64_t AVContentStream::requiredBitrate() const {
    int64_t bitrate = 0;
    if (audioSink_) bitrate += audioSink_->getMaxBitrate();
    if (videoSink_) bitrate += videoSink_->getBitrate();
    return bitrate;
}

// Needs the key of a preceding prepareMetadata() and clears it, so each body takes its own
// preparation.
void AVContentStream::writeBody(OutputStream& out) {
    out.setCipher(1, streamKey_.data(), static_cast<int32_t>(streamKey_.size()));
    streamKey_.clear();
    out.mark();
    if (connected_ && failureReason().empty() && !stopRequested()) pass_->writeBody(*this, out);
    // Set even when the body was skipped or failed, so progress() then reads 100.
    finished_ = true;
}

// Both sinks must exist; prepareMetadata() sets connected_ only when they do. If audio cannot be
// added, video is not tried.
bool AVContentStream::startEncoders() {
    // Adding a track starts its encoder, which makes the header pages; audio goes first.
    if (!muxer_->addTrack(*audioSink_) || !muxer_->addTrack(*videoSink_)) {
        const std::string audioReason = audioSink_->failureReason();
        fail(!audioReason.empty() ? audioReason : videoSink_->failureReason());
        return false;
    }
    return true;
}

void AVContentStream::muxBody(OutputStream& out) {
    muxer_->writeHeaders(out);
    // Ends when the tracks run out, on a stop or on an output error; the position kept after each
    // step feeds progress().
    while (muxer_->hasTracks() && !stopRequested() && !out.failed()) {
        position_ = muxer_->step(out);
    }
    // A stop comes before the error checks, so that a cancelled job is not reported as failed.
    if (stopRequested()) return;
    if (out.failed()) {
        fail(out.lastError());
    } else if (muxer_->aborted()) {
        // Video's reason is asked for first, then audio's, then a general text stands in, because
        // an empty reason would read as no failure.
        std::string reason = videoSink_->failureReason();
        if (reason.empty()) reason = audioSink_->failureReason();
        if (reason.empty()) reason = "encoding of " + sourcePath_ + " stopped unexpectedly";
        fail(reason);
    }
}

void AVContentStream::abortPages() {
    if (audioSink_) audioSink_->getPageSource().abort();
    if (videoSink_) videoSink_->getPageSource().abort();
}

bool AVContentStream::stopRequested() const {
    return cancelRequested_ || pass_->stopped();
}

int32_t AVContentStream::progress() const {
    if (finished_) return 100;
    const double range = endTime_ - startTime_;
    // Written as a negation so that a NaN range gives 0 as well.
    if (!(range > 0.0)) return 0;
    // A position of 5000 and a range of 10.0 give 500 / 10.0 = 50, shown as 51.
    const double p = static_cast<double>(position_.load() / 10) / range;
    // Checked before the cast, since a double too large for int32_t has no defined conversion.
    if (p >= 100.0) return 100;
    const auto percent = static_cast<int32_t>(p) + 1;
    if (percent < 0) return 0;
    return percent > 100 ? 100 : percent;
}

void AVContentStream::cancel() {
    // Set before the pass is told, so that whatever its threads then do already finds this stream
    // stopped.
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
        // The first reason stands, so errors that follow from it do not hide it.
        if (failureReason_.empty()) failureReason_ = reason;
    }
    // The job is lost: the other profiles need not go on.
    pass_->fail(reason);
}
