/*
 * Each frame goes through configure(), which keeps the current resampler while the input format
 * stays the same and builds a new one when it changes, then through swr_convert into one reused
 * buffer. A null frame skips configure() and drains what the resampler holds. The converted
 * samples stay valid only until the next convert().
 */
#include "source/AudioConverter.h"

AudioConverter::AudioConverter(int32_t outputRate) : outputRate_(outputRate) {}

AudioConverter::~AudioConverter() {
    av_channel_layout_uninit(&inputLayout_);
}

bool AudioConverter::configure(const AVFrame& frame) {
    AVChannelLayout layout{};
    // Some containers only give a channel count; take the usual layout for it.
    if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&layout, frame.ch_layout.nb_channels);
    } else if (av_channel_layout_copy(&layout, &frame.ch_layout) < 0) {
        return false;
    }
    if (resampler_ && frame.format == inputFormat_ && frame.sample_rate == inputRate_ &&
        av_channel_layout_compare(&layout, &inputLayout_) == 0) {
        av_channel_layout_uninit(&layout);
        return true;
    }
    // The member takes over the layout's allocation here, so the destructor frees it and the local
    // copy must not be uninitialised as well.
    av_channel_layout_uninit(&inputLayout_);
    inputLayout_ = layout;
    inputFormat_ = frame.format;
    inputRate_ = frame.sample_rate;
    // Dropped before the new set-up, so a failure below leaves no resampler and the next frame
    // tries again.
    resampler_.reset();

    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* raw = nullptr;
    if (swr_alloc_set_opts2(&raw, &stereo, AV_SAMPLE_FMT_S16, outputRate_, &inputLayout_,
                            static_cast<AVSampleFormat>(inputFormat_), inputRate_, 0,
                            nullptr) < 0) {
        return false;
    }
    ResamplerPtr resampler(raw);
    if (swr_init(resampler.get()) < 0) return false;
    resampler_ = std::move(resampler);
    return true;
}

int AudioConverter::convert(const AVFrame* frame) {
    if (frame) {
        if (frame->nb_samples <= 0) return 0;
        if (!configure(*frame)) return -1;
    }
    if (!resampler_) return 0;
    const int inputSamples = frame ? frame->nb_samples : 0;
    const int room = swr_get_out_samples(resampler_.get(), inputSamples);
    if (room <= 0) return 0;
    // room is an upper bound in sample frames of two values each: 1000 frames need 2000 elements.
    buffer_.resize(static_cast<std::size_t>(room) * 2);
    uint8_t* out = reinterpret_cast<uint8_t*>(buffer_.data());
    const int converted = swr_convert(
        resampler_.get(), &out, room,
        frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, inputSamples);
    return converted < 0 ? -1 : converted;
}
