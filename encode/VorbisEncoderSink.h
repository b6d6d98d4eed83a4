#pragma once

#include <vorbis/codec.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "container/EncodedStream.h"
#include "encode/AudioResampler.h"
#include "encode/MediaSink.h"
#include "encode/OggPacketWriter.h"
#include "encode/VorbisSettings.h"

// The audio end of a decoding graph: converts the delivered 16-bit PCM to the output channel
// count and rate, applies the gain and encodes it as Vorbis in managed-bitrate mode into an Ogg
// stream with serial number 0. Every packet is a keyframe lasting half its block size.
//
// Settings, CheckMediaType and start() run on the job's worker thread before the graph runs;
// DoRenderSample and EndOfStream on the graph's streaming thread, never overlapping.
class VorbisEncoderSink : public MediaSink, public EncodedStream, public VorbisSettings {
public:
    VorbisEncoderSink();
    ~VorbisEncoderSink() override;
    VorbisEncoderSink(const VorbisEncoderSink&) = delete;
    VorbisEncoderSink& operator=(const VorbisEncoderSink&) = delete;

    // Accepts interleaved 16-bit stereo PCM; output channels and rate left at 0 take the
    // source's values, and the current gain is fixed for this configuration.
    bool CheckMediaType(const MediaType& type) override;
    std::string refusalReason() const override { return refusal_; }
    void DoRenderSample(const MediaSample& sample) override;
    // Encodes what the resampler still holds, then closes the stream.
    void EndOfStream() override;

    bool start() override;
    int32_t getTimeScaleNumerator() const override { return 1000; }
    int32_t getTimeScaleDenominator() const override { return outputRate_; }
    PageSource& getPageSource() override { return writer_; }
    std::string failureReason() const override;

    void setMaxBitrate(int32_t value) override { maxBitrate_ = value; }
    int32_t getMaxBitrate() const override { return maxBitrate_; }
    void setNominalBitrate(int32_t value) override { nominalBitrate_ = value; }
    int32_t getNominalBitrate() const override { return nominalBitrate_; }
    void setMinBitrate(int32_t value) override { minBitrate_ = value; }
    int32_t getMinBitrate() const override { return minBitrate_; }
    void setSampleRate(int32_t value) override { outputRate_ = value; }
    int32_t getSampleRate() const override { return outputRate_; }
    void setChannels(int32_t value) override { outputChannels_ = value; }
    int32_t getChannels() const override { return outputChannels_; }
    void setGain(float value) override { gain_ = value; }
    float getGain() const override { return gain_; }

private:
    struct Info {
        Info() { vorbis_info_init(&value); }
        ~Info() { vorbis_info_clear(&value); }
        vorbis_info value;
    };
    struct Comment {
        Comment() { vorbis_comment_init(&value); }
        ~Comment() { vorbis_comment_clear(&value); }
        vorbis_comment value;
    };
    struct Dsp {
        ~Dsp() {
            if (created) vorbis_dsp_clear(&value);
        }
        vorbis_dsp_state value{};
        bool created = false;
    };
    struct Block {
        ~Block() {
            if (created) vorbis_block_clear(&value);
        }
        vorbis_block value{};
        bool created = false;
    };

    void encodeResamplerOutput();
    void drain();
    void fail(const std::string& reason, const std::string& diagnostic);
    bool failed() const;

    float gain_ = 1.0f;
    int32_t sourceChannels_ = 0;
    int32_t sourceRate_ = 0;
    int32_t outputChannels_ = 0;
    int32_t outputRate_ = 0;
    int32_t minBitrate_ = 100000;
    int32_t nominalBitrate_ = 200000;
    int32_t maxBitrate_ = 300000;
    bool started_ = false;
    bool ended_ = false;

    // Declared in reverse order of release: block, analysis state, comment, info, resampler,
    // writer.
    OggPacketWriter writer_{0};
    std::unique_ptr<AudioResampler> resampler_;
    Info info_;
    Comment comment_;
    Dsp dsp_;
    Block block_;

    mutable std::mutex failureMutex_;
    std::string failure_;
    std::string refusal_;
};
