#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "container/ContentStream.h"

class DecodingGraph;
class EncodeAhead;
class OggMuxer;
class SeekIndexStream;
class SpoolOutputStream;
class TheoraEncoderSink;
class TheoraSettings;
class VorbisEncoderSink;
class VorbisSettings;

// One profile of the output file: the source (or a range of it) decoded again and encoded as one
// Ogg stream of Theora video and Vorbis audio, enciphered with a key of its own.
class AVContentStream : public ContentStream {
public:
    // Probes the source at once.
    explicit AVContentStream(const std::string& sourcePath);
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

    // Lets this profile start encoding as soon as it is prepared, into a spool file, instead of
    // waiting for its turn in the body pass.
    void setEncodeAhead(std::shared_ptr<EncodeAhead> ahead) { ahead_ = std::move(ahead); }

private:
    enum class AheadState { None, Waiting, Running, Done, Abandoned };

    void probe();
    void fail(const std::string& reason);
    // Muxes the whole body into out (the file, or a spool when encoding ahead).
    void encodeBody(OutputStream& out);
    void runAhead();
    bool stopRequested() const;
    void stopEverything();

    std::string sourcePath_;
    std::unique_ptr<OggMuxer> muxer_;
    SeekIndexStream* seekIndexStream_ = nullptr;  // owned by the container
    int32_t firstStreamKind_ = -1;                // -1 none, 0 audio, 1 video
    int32_t contentId_ = 0;
    std::atomic<int64_t> position_{0};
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
    std::mutex graphMutex_;  // cancel() may come while the graph is being made
    std::unique_ptr<DecodingGraph> graph_;
    bool audioConnected_ = false;
    bool videoConnected_ = false;
    std::shared_ptr<EncodeAhead> ahead_;
    std::thread aheadThread_;
    std::mutex aheadMutex_;
    std::condition_variable aheadChanged_;
    AheadState aheadState_ = AheadState::None;
    std::unique_ptr<SpoolOutputStream> spool_;
    mutable std::mutex failureMutex_;
    std::string failureReason_;
};
