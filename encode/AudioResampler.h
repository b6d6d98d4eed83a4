#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "media/FfmpegPointers.h"

// Converts interleaved signed 16-bit PCM to the encoder's channel count and rate, and writes it
// as one float array per channel, scaled by a gain and limited to -1.0 ... 1.0.
//
// When both formats match nothing is converted or copied: the float conversion reads the
// caller's buffer. Otherwise one resampling context lives as long as this object and keeps its
// filter state, so consecutive buffers join without a seam; flush() hands out what it still
// holds at the end of the stream.
class AudioResampler {
public:
    AudioResampler(int32_t inputChannels, int32_t inputRate, int32_t outputChannels,
                   int32_t outputRate);
    ~AudioResampler();
    AudioResampler(const AudioResampler&) = delete;
    AudioResampler& operator=(const AudioResampler&) = delete;

    // False when the formats cannot be converted; such a resampler produces nothing, and the
    // caller should refuse the format rather than encode wrong audio.
    bool ok() const { return ok_; }
    bool passThrough() const { return ok_ && !context_; }

    void setGain(float gain) { gain_ = gain; }
    float getGain() const { return gain_; }

    // Converts length bytes of whole sample frames (a trailing partial frame is ignored). The
    // data must stay valid until the result has been written out.
    void feed(const uint8_t* data, int64_t length);
    // Takes out the samples the resampler still delays; they become the current result.
    void flush();

    int32_t getInputFrames() const { return inputFrames_; }
    int32_t getOutputFrames() const { return outputFrames_; }
    // The current result, interleaved at the output channel count (little-endian 16-bit).
    const uint8_t* output() const { return output_; }

    // Writes the current result into one array per output channel, getOutputFrames() each.
    void writeFloat(float* const* channels) const;

private:
    void convert(const uint8_t* data, int64_t inputFrames);

    int32_t inputChannels_;
    int32_t inputRate_;
    int32_t outputChannels_;
    int32_t outputRate_;
    float gain_ = 1.0f;
    bool ok_ = false;
    ResamplerPtr context_;
    std::vector<uint8_t> buffer_;  // converting mode only; grows to the largest result
    const uint8_t* output_ = nullptr;
    int32_t inputFrames_ = 0;
    int32_t outputFrames_ = 0;
};
