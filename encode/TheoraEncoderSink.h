#pragma once

#include <theora/theora.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "encode/CodecHandle.h"
#include "encode/EncoderSink.h"
#include "encode/FrameConverter.h"
#include "encode/FrameRateThinner.h"
#include "encode/TheoraSettings.h"
#include "media/FfmpegPointers.h"

class ChunkScheduler;
class ChunkedTheoraEncoder;
class Deinterlacer;
class TheoraCodec;

// The video end of a decoding graph: converts each decoded frame to aligned YUV 4:2:0,
// optionally deinterlaces it, crops and scales it to the output size, thins the frame rate to
// the target and encodes it as Theora into an Ogg stream with serial number 1.
//
// The encoder runs one frame behind: a frame's packet is collected when the next frame arrives,
// or at the end of the stream, where the last packet closes the Ogg stream.
//
// Given a chunk scheduler, the sink encodes its pictures as chunks of whole keyframe intervals
// on the job's workers and joins them into the one stream (ChunkedTheoraEncoder); without one it
// encodes every picture itself, on the graph's thread. The stream's headers are the same either
// way.
//
// Settings, CheckMediaType and start() run on the job's worker thread before the graph runs;
// DoRenderSample and EndOfStream on the graph's streaming thread, never overlapping.
class TheoraEncoderSink : public EncoderSink, public TheoraSettings {
public:
    explicit TheoraEncoderSink(double sourceFrameRate);
    ~TheoraEncoderSink() override;
    TheoraEncoderSink(const TheoraEncoderSink&) = delete;
    TheoraEncoderSink& operator=(const TheoraEncoderSink&) = delete;

    // Accepts video in one of the eight layouts with a plain video header and configures
    // itself from it at once; a later acceptance replaces the earlier configuration.
    bool CheckMediaType(const MediaType& type) override;
    void DoRenderSample(const MediaSample& sample) override;
    // Collects the last packet. Without a single encoded frame the stream fails instead.
    void EndOfStream() override;
    // Chunks not yet joined are dropped, and a stream that cannot end any more is aborted.
    void interrupt() override;

    bool start() override;
    int32_t getTimeScaleNumerator() const override;
    int32_t getTimeScaleDenominator() const override;
    int64_t pendingMilliseconds() const override;

    // Encodes as chunks of intervalsPerChunk keyframe intervals on the scheduler's workers;
    // before start().
    void setChunkScheduler(std::shared_ptr<ChunkScheduler> scheduler, int32_t intervalsPerChunk);

    void setDeinterlace(bool value) override { deinterlace_ = value; }
    bool getDeinterlace() const override { return deinterlace_; }
    void setWidth(int32_t value) override { outputWidth_ = value; }
    int32_t getWidth() const override { return outputWidth_; }
    void setHeight(int32_t value) override { outputHeight_ = value; }
    int32_t getHeight() const override { return outputHeight_; }
    void setCropLeft(int32_t value) override { cropLeft_ = value; }
    int32_t getCropLeft() const override { return cropLeft_; }
    void setCropRight(int32_t value) override { cropRight_ = value; }
    int32_t getCropRight() const override { return cropRight_; }
    void setCropTop(int32_t value) override { cropTop_ = value; }
    int32_t getCropTop() const override { return cropTop_; }
    void setCropBottom(int32_t value) override { cropBottom_ = value; }
    int32_t getCropBottom() const override { return cropBottom_; }
    void setFrameRate(double value) override { targetFrameRate_ = value; }
    double getFrameRate() const override {
        return targetFrameRate_ != 0.0 ? targetFrameRate_ : sourceFrameRate_;
    }
    void setAspectNumerator(uint32_t value) override { info_.value.aspect_numerator = value; }
    uint32_t getAspectNumerator() const override { return info_.value.aspect_numerator; }
    void setAspectDenominator(uint32_t value) override { info_.value.aspect_denominator = value; }
    uint32_t getAspectDenominator() const override { return info_.value.aspect_denominator; }
    void setBitrate(int32_t value) override { bitrate_ = value; }
    int32_t getBitrate() const override { return bitrate_; }
    void setQuality(int32_t value) override { info_.value.quality = value; }
    int32_t getQuality() const override { return info_.value.quality; }
    void setDropFrames(int32_t value) override { info_.value.dropframes_p = value; }
    int32_t getDropFrames() const override { return info_.value.dropframes_p; }
    // This codec info has no such field: the encoder works in bitrate mode whenever the target
    // bitrate is set, so the value is only kept.
    void setQualityOnly(int32_t value) override { qualityOnly_ = value; }
    int32_t getQualityOnly() const override { return qualityOnly_; }
    void setKeyframeAuto(int32_t value) override { info_.value.keyframe_auto_p = value; }
    int32_t getKeyframeAuto() const override { return info_.value.keyframe_auto_p; }
    void setKeyframeFrequency(uint32_t value) override { info_.value.keyframe_frequency = value; }
    uint32_t getKeyframeFrequency() const override { return info_.value.keyframe_frequency; }
    void setKeyframeFrequencyForce(uint32_t value) override {
        info_.value.keyframe_frequency_force = value;
    }
    uint32_t getKeyframeFrequencyForce() const override {
        return info_.value.keyframe_frequency_force;
    }
    void setKeyframeDataTargetBitrate(uint32_t value) override {
        info_.value.keyframe_data_target_bitrate = value;
    }
    uint32_t getKeyframeDataTargetBitrate() const override {
        return info_.value.keyframe_data_target_bitrate;
    }
    void setKeyframeAutoThreshold(int32_t value) override {
        info_.value.keyframe_auto_threshold = value;
    }
    int32_t getKeyframeAutoThreshold() const override {
        return info_.value.keyframe_auto_threshold;
    }
    void setKeyframeMinDistance(uint32_t value) override {
        info_.value.keyframe_mindistance = value;
    }
    uint32_t getKeyframeMinDistance() const override { return info_.value.keyframe_mindistance; }
    void setNoiseSensitivity(int32_t value) override { info_.value.noise_sensitivity = value; }
    int32_t getNoiseSensitivity() const override { return info_.value.noise_sensitivity; }
    void setSharpness(int32_t value) override { info_.value.sharpness = value; }
    int32_t getSharpness() const override { return info_.value.sharpness; }
    void setFrameWidth(uint32_t value) override { info_.value.frame_width = value; }
    uint32_t getFrameWidth() const override { return info_.value.frame_width; }
    void setFrameHeight(uint32_t value) override { info_.value.frame_height = value; }
    uint32_t getFrameHeight() const override { return info_.value.frame_height; }
    void setOffsetX(uint32_t value) override { info_.value.offset_x = value; }
    uint32_t getOffsetX() const override { return info_.value.offset_x; }
    void setOffsetY(uint32_t value) override { info_.value.offset_y = value; }
    uint32_t getOffsetY() const override { return info_.value.offset_y; }

    // Frames handed to the encoder so far.
    uint32_t getEncodedFrameCount() const { return thinner_.encodedFrames(); }
    // True when the configuration crops or resizes, so frames pass through the scaler.
    bool scales() const { return scaler_ != nullptr; }

private:
    using Info = CodecHandle<theora_info, theora_info_clear, theora_info_init>;
    using Comment = CodecHandle<theora_comment, theora_comment_clear, theora_comment_init>;

    // Planar 4:2:0 frames whose margins the crop leaves out go to the scaler as they were
    // delivered.
    bool readsFramesInPlace() const;
    // marginColumns: columns of the converted picture's left margin that the planes lack.
    void encodePicture(const uint8_t* const planes[4], const int linesizes[4],
                       int32_t marginColumns);
    void submitPacket(ogg_packet& packet);

    double sourceFrameRate_;
    double targetFrameRate_ = 0.0;
    int32_t outputWidth_ = 0;
    int32_t outputHeight_ = 0;
    int32_t cropLeft_ = 0;
    int32_t cropRight_ = 0;
    int32_t cropTop_ = 0;
    int32_t cropBottom_ = 0;
    int32_t bitrate_ = 750000;
    bool deinterlace_ = false;
    int32_t qualityOnly_ = 1;
    FrameRateThinner thinner_;
    bool encodedAny_ = false;  // a picture went to the encoder
    bool started_ = false;
    bool ended_ = false;
    std::shared_ptr<ChunkScheduler> chunkScheduler_;
    int32_t intervalsPerChunk_ = 1;

    // Declared in reverse order of release: the codec objects go first, the writer (in the base)
    // last.
    std::unique_ptr<FrameConverter> converter_;  // made for the first frame that needs it
    VideoLayout layout_ = VideoLayout::Unknown;
    int32_t frameWidth_ = 0;
    int32_t frameHeight_ = 0;
    bool configured_ = false;  // a media type was accepted
    std::unique_ptr<Deinterlacer> deinterlacer_;
    LibraryMemoryPtr scaledBuffer_;
    uint8_t* scaled_[4] = {};
    int scaledLinesizes_[4] = {};
    ScalerPtr scaler_;
    uint8_t* converted_[4] = {};
    int convertedLinesizes_[4] = {};
    int32_t convertedWidth_ = 0;
    int32_t convertedHeight_ = 0;
    // One of the two encodes, made by start(); the chunked one stops its workers before the
    // writer goes. Set before the graph runs; interrupt() reads it under the lock.
    std::unique_ptr<TheoraCodec> codec_;
    std::unique_ptr<ChunkedTheoraEncoder> chunked_;
    std::mutex interruptMutex_;
    bool interrupted_ = false;
    Comment comment_;
    Info info_;
};
