#pragma once

#include <cstdint>
#include <vector>

#include "media/FfmpegPointers.h"

// Turns decoded audio of any sample format and channel layout into interleaved signed 16-bit
// stereo at one fixed rate (libswresample mixes down or up). Follows changes of the input's
// format midway through a stream.
class AudioConverter {
public:
    explicit AudioConverter(int32_t outputRate);
    ~AudioConverter();
    AudioConverter(const AudioConverter&) = delete;
    AudioConverter& operator=(const AudioConverter&) = delete;

    // Converts one frame (null: what the resampler still holds at the end). Returns the number
    // of stereo sample frames now in samples(), or -1 when the frame cannot be converted.
    int convert(const AVFrame* frame);
    const int16_t* samples() const { return buffer_.data(); }

private:
    bool configure(const AVFrame& frame);

    const int32_t outputRate_;
    ResamplerPtr resampler_;
    AVChannelLayout inputLayout_{};
    int inputFormat_ = AV_SAMPLE_FMT_NONE;
    int inputRate_ = 0;
    std::vector<int16_t> buffer_;
};
