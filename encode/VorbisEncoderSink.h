#pragma once

#include <vorbis/codec.h>

#include <cstdint>
#include <memory>

#include "encode/AudioResampler.h"
#include "encode/CodecHandle.h"
#include "encode/EncoderSink.h"
#include "encode/VorbisSettings.h"

// The audio end of a decoding graph: converts the delivered 16-bit PCM to the output channel
// count and rate, applies the gain and encodes it as Vorbis in managed-bitrate mode into an Ogg
// stream with serial number 0. Every packet is a keyframe lasting half its block size.
//
// Settings, CheckMediaType and start() run on the job's worker thread before the graph runs;
// DoRenderSample and EndOfStream on the graph's streaming thread, never overlapping.
class VorbisEncoderSink : public EncoderSink, public VorbisSettings {
public:
    VorbisEncoderSink();
    ~VorbisEncoderSink() override;
    VorbisEncoderSink(const VorbisEncoderSink&) = delete;
    VorbisEncoderSink& operator=(const VorbisEncoderSink&) = delete;

    // Accepts interleaved 16-bit stereo PCM; output channels and rate left at 0 take the
    // source's values, and the current gain is fixed for this configuration.
    bool CheckMediaType(const MediaType& type) override;
    void DoRenderSample(const MediaSample& sample) override;
    // Encodes what the resampler still holds, then closes the stream.
    void EndOfStream() override;

    bool start() override;
    int32_t getTimeScaleNumerator() const override { return 1000; }
    int32_t getTimeScaleDenominator() const override { return outputRate_; }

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
    using Info = CodecHandle<vorbis_info, vorbis_info_clear, vorbis_info_init>;
    using Comment = CodecHandle<vorbis_comment, vorbis_comment_clear, vorbis_comment_init>;
    using Dsp = CodecHandle<vorbis_dsp_state, vorbis_dsp_clear>;
    using Block = CodecHandle<vorbis_block, vorbis_block_clear>;

    void encodeResamplerOutput();
    void drain();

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
    // then the writer in the base.
    std::unique_ptr<AudioResampler> resampler_;
    Info info_;
    Comment comment_;
    Dsp dsp_;
    Block block_;
};
