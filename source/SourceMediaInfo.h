#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class MediaDetector;

// What a source file holds and whether it can be decoded, found once when the object is made;
// drives the source acceptance and the "Video Information" display.
class SourceMediaInfo {
public:
    // Probes the file. Never fails: the flags say what was found. When interrupt is given and
    // becomes true, the probe gives up at its next read and finds nothing.
    explicit SourceMediaInfo(const std::string& path, const std::atomic<bool>* interrupt = nullptr);
    virtual ~SourceMediaInfo();
    SourceMediaInfo(const SourceMediaInfo&) = delete;
    SourceMediaInfo& operator=(const SourceMediaInfo&) = delete;

    // The file opened and holds at most three audio and video streams.
    virtual bool isProbed() const { return probed_; }
    // A decoder opens for every audio and video stream.
    virtual bool rendersCompletely() const { return rendersCompletely_; }
    // Only the video could not be decoded.
    virtual bool isVideoNotRendered() const { return videoNotRendered_; }
    // Only the audio could not be decoded.
    virtual bool isAudioNotRendered() const { return audioNotRendered_; }
    virtual bool hasAudio() const { return hasAudio_; }
    virtual bool hasVideo() const { return hasVideo_; }
    // Seconds: the longer of the audio and video lengths.
    virtual double getDuration() const { return duration_; }
    // Seconds of the stream that gets encoded of each kind (the first one); -1.0 when the file
    // does not say, 0.0 when there is none.
    double getAudioLength() const { return audioLength_; }
    double getVideoLength() const { return videoLength_; }
    // The file's first audio or video stream is a sound stream.
    bool isAudioFirst() const { return audioFirst_; }
    // The picture's own size, of the video stream that gets encoded (the first one); the
    // decoding layer delivers it cut to even numbers.
    virtual int32_t getWidth() const { return width_; }
    virtual int32_t getHeight() const { return height_; }
    // Frames per second of the video stream that gets encoded; 25.0 when the file does not say.
    virtual double getFrameRate() const { return frameRate_; }
    // Of the audio stream that gets encoded (the first one).
    virtual int32_t getChannels() const { return channels_; }
    virtual int32_t getSampleRate() const { return sampleRate_; }
    virtual void releaseDetector();

    // Empty when the file was probed and every stream has a decoder; otherwise what went wrong,
    // in words for the user (the decoding library's own text where it gave one).
    const std::string& failureReason() const { return failureReason_; }
    // The file opened but holds more audio and video streams than can be read.
    bool hasTooManyStreams() const { return tooManyStreams_; }

protected:
    // Nothing probed; lets tests give the values they need.
    SourceMediaInfo();

    bool probed_ = false;
    bool rendersCompletely_ = false;
    bool videoNotRendered_ = false;
    bool audioNotRendered_ = false;
    bool hasAudio_ = false;
    bool hasVideo_ = false;
    int32_t width_ = 0;
    int32_t height_ = 0;
    double frameRate_ = 0.0;
    int32_t channels_ = 0;
    int32_t sampleRate_ = 0;
    double duration_ = 0.0;
    double audioLength_ = 0.0;
    double videoLength_ = 0.0;
    bool audioFirst_ = false;
    std::string failureReason_;
    bool tooManyStreams_ = false;

private:
    std::unique_ptr<MediaDetector> detector_;
};
