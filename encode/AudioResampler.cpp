/*
 * Turns interleaved 16-bit PCM into float arrays for the encoder, through libswresample only when
 * the channel count or rate differs. Each feed() or flush() replaces the current result, a pointer
 * and a frame count, which writeFloat() then reads. In pass-through the pointer is the caller's
 * own data; otherwise it points into buffer_, which the next conversion overwrites. So a result
 * has to be written out before the following feed() or flush().
 */
#include "encode/AudioResampler.h"

#include <algorithm>
#include <climits>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace {

constexpr int64_t kBytesPerSample = 2;
// Input is handed to the library in pieces of this many frames, so its int counts never overflow
// whatever the buffer length.
constexpr int64_t kChunkFrames = 1 << 20;

}  // namespace

AudioResampler::AudioResampler(int32_t inputChannels, int32_t inputRate, int32_t outputChannels,
                               int32_t outputRate)
    : inputChannels_(inputChannels),
      inputRate_(inputRate),
      outputChannels_(outputChannels),
      outputRate_(outputRate) {
    if (inputChannels <= 0 || inputRate <= 0 || outputChannels <= 0 || outputRate <= 0) return;
    // Equal formats leave context_ null, which feed() and flush() take as the sign for
    // pass-through.
    if (inputChannels == outputChannels && inputRate == outputRate) {
        ok_ = true;
        return;
    }
    AVChannelLayout inputLayout;
    AVChannelLayout outputLayout;
    // Only counts are known, so the library's default layouts apply, such as mono for 1 and stereo
    // for 2; they decide how channels are mixed.
    av_channel_layout_default(&inputLayout, inputChannels);
    av_channel_layout_default(&outputLayout, outputChannels);
    SwrContext* raw = nullptr;
    const int allocated =
        swr_alloc_set_opts2(&raw, &outputLayout, AV_SAMPLE_FMT_S16, outputRate, &inputLayout,
                            AV_SAMPLE_FMT_S16, inputRate, 0, nullptr);
    // The context holds copies of the layouts, so both can be released here, whether or not the
    // allocation worked.
    av_channel_layout_uninit(&inputLayout);
    av_channel_layout_uninit(&outputLayout);
    context_.reset(raw);
    // context_ already owns the context at this point, so a failed swr_init() is cleaned up by the
    // reset, and a later flush() finds nothing to convert.
    if (allocated < 0 || !context_ || swr_init(context_.get()) < 0) {
        context_.reset();
        return;
    }
    ok_ = true;
}

AudioResampler::~AudioResampler() = default;

void AudioResampler::feed(const uint8_t* data, int64_t length) {
    // Cleared before the checks, so refused or empty input leaves an empty result and not the
    // previous one.
    inputFrames_ = 0;
    outputFrames_ = 0;
    output_ = nullptr;
    if (!ok_ || data == nullptr || length <= 0) return;
    // With stereo input a frame is 4 bytes: 4099 bytes give 1024 frames, and the last 3 bytes are
    // ignored.
    const int64_t frames = std::min<int64_t>(length / (inputChannels_ * kBytesPerSample), INT_MAX);
    inputFrames_ = static_cast<int32_t>(frames);
    if (!context_) {
        output_ = data;
        outputFrames_ = inputFrames_;
        return;
    }
    convert(data, frames);
}

void AudioResampler::flush() {
    inputFrames_ = 0;
    outputFrames_ = 0;
    output_ = nullptr;
    if (context_) convert(nullptr, 0);
}

void AudioResampler::convert(const uint8_t* data, int64_t inputFrames) {
    SwrContext* context = context_.get();
    // The output is sized from the expected length (what the library still holds plus this
    // input, at the output rate), never from the input's byte length: upsampling or adding
    // channels makes the output larger than the input.
    const int64_t chunks = inputFrames / kChunkFrames + 1;
    // The delay is asked for in input-rate frames so that it can be added to the input. From 44100
    // to 48000 Hz, 1024 frames with no delay give 1115 after rounding up, plus 32 and 1 chunk:
    // room for 1148 frames.
    const int64_t expected = av_rescale_rnd(swr_get_delay(context, inputRate_) + inputFrames,
                                            outputRate_, inputRate_, AV_ROUND_UP) +
                             32 + chunks;
    const int64_t frameBytes = outputChannels_ * kBytesPerSample;
    if (static_cast<int64_t>(buffer_.size()) < expected * frameBytes) {
        buffer_.resize(static_cast<std::size_t>(expected * frameBytes));
    }
    int64_t produced = 0;
    int64_t consumed = 0;
    // The body runs at least once because flush() passes no data and 0 frames: that single call
    // with a null input makes the library hand out what it still holds.
    do {
        const int64_t count = std::min(inputFrames - consumed, kChunkFrames);
        const uint8_t* in = data ? data + consumed * inputChannels_ * kBytesPerSample : nullptr;
        uint8_t* out = buffer_.data() + produced * frameBytes;
        const int room = static_cast<int>(std::min<int64_t>(expected - produced, INT_MAX));
        // The library never writes more than room frames; anything beyond stays in its buffers.
        const int made =
            swr_convert(context, &out, room, in ? &in : nullptr, static_cast<int>(count));
        // An error ends the loop, but the frames made from earlier pieces still become the result.
        if (made < 0) break;
        produced += made;
        consumed += count;
    } while (consumed < inputFrames);
    output_ = buffer_.data();
    outputFrames_ = static_cast<int32_t>(std::min<int64_t>(produced, INT_MAX));
}

void AudioResampler::writeFloat(float* const* channels) const {
    for (int32_t i = 0; i < outputFrames_; ++i) {
        const uint8_t* frame = output_ + int64_t{i} * outputChannels_ * kBytesPerSample;
        for (int32_t j = 0; j < outputChannels_; ++j) {
            const uint8_t* bytes = frame + j * kBytesPerSample;
            // The low byte comes first and the cast restores the sign: bytes 0x00 0x80 become
            // -32768, so -1.0 at gain 1. A sample of 16384 is 0.5; gain 3 makes it 1.5, which is
            // cut to 1.0.
            const auto sample = static_cast<int16_t>(bytes[0] | (bytes[1] << 8));
            const double x = std::clamp(sample / 32768.0 * gain_, -1.0, 1.0);
            channels[j][i] = static_cast<float>(x);
        }
    }
}
