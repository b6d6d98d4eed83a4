#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "container/ContentStream.h"
#include "pipeline/DecodingPass.h"
#include "pipeline/ProfileMuxer.h"

class ChunkScheduler;
class SeekIndexStream;
class SourceMediaInfo;
class TheoraEncoderSink;
class TheoraSettings;
class VorbisEncoderSink;
class VorbisSettings;

// One profile of the output file: the source (or a range of it) encoded as one Ogg stream of
// Theora video and Vorbis audio, enciphered with a key of its own. The profiles of a job share
// one decoding pass over the source; a stream left alone has a pass of its own.
class AVContentStream : public ContentStream {
public:
    // Takes what it needs of the source from the probe its creator made; opens nothing.
    AVContentStream(const std::string& sourcePath, const SourceMediaInfo& probe);
    ~AVContentStream() override;

    // ContentStream
    void attach(Container& container) override;
    void setContentId(int32_t id) override;
    void prepareMetadata() override;
    void writeBody(OutputStream& out) override;
    int32_t progress() const override;
    void cancel() override;
    int64_t requiredBitrate() const override;
    std::string failureReason() const override;

    bool hasVideo() const { return hasVideo_; }
    void createVideoSink();
    // Null when there is no video sink.
    TheoraSettings* getVideoSettings();
    void deleteVideoSink();
    bool hasVideoSink() const;

    bool hasAudio() const { return hasAudio_; }
    void createAudioSink();
    VorbisSettings* getAudioSettings();
    void deleteAudioSink();
    bool hasAudioSink() const;

    const std::string& getSourcePath() const { return sourcePath_; }
    double getVideoLength() const { return videoLength_; }
    double getAudioLength() const { return audioLength_; }
    double getSourceFrameRate() const { return sourceFrameRate_; }
    void setStartTime(double seconds) { startTime_ = seconds; }
    double getStartTime() const { return startTime_; }
    void setEndTime(double seconds) { endTime_ = seconds; }
    double getEndTime() const { return endTime_; }

    // Joins the decoding pass the job's other profiles share; before prepareMetadata().
    void setDecodingPass(std::shared_ptr<DecodingPass> pass) { pass_ = std::move(pass); }
    // The video is encoded as chunks on the job's workers, which every profile shares; without
    // it, in one piece on a thread of its own. After createVideoSink(), before prepareMetadata().
    void setChunkScheduler(std::shared_ptr<ChunkScheduler> scheduler);

private:
    void fail(const std::string& reason);
    bool stopRequested() const;

    std::string sourcePath_;
    SeekIndexStream* seekIndexStream_ = nullptr;  // owned by the container
    bool audioFirst_ = false;                     // the source's first stream is its sound
    int32_t contentId_ = 0;
    std::atomic<bool> cancelRequested_{false};
    std::atomic<bool> finished_{false};
    bool hasAudio_ = false;
    bool hasVideo_ = false;
    double sourceFrameRate_ = 25.0;
    double audioLength_ = -1.0;
    double videoLength_ = -1.0;
    double startTime_ = 0.0;
    double endTime_ = 0.0;
    std::vector<uint8_t> streamKey_;
    std::unique_ptr<TheoraEncoderSink> videoSink_;
    std::unique_ptr<VorbisEncoderSink> audioSink_;
    // Reads the sinks' pages: released before them.
    ProfileMuxer muxer_;
    std::shared_ptr<DecodingPass> pass_;
    bool connected_ = false;  // both sinks joined the pass
    mutable std::mutex failureMutex_;
    std::string failureReason_;
};
