/*
 * Turns delivered PCM samples into Vorbis packets for the stream writer. CheckMediaType() settles
 * the output channels and rate and builds the resampler; start() then sets up the encoder from
 * those values and submits the three header packets, so it needs an accepted type first. Each
 * sample passes through the resampler into the encoder's buffer, and drain() moves finished
 * packets on to writer_. EndOfStream() sends the remaining audio the same way and closes the
 * stream.
 */
#include "encode/VorbisEncoderSink.h"

#include <vorbis/vorbisenc.h>

#include <cstdio>
#include <string>

namespace {

std::string channelWords(int32_t channels) {
    if (channels == 1) return "mono";
    if (channels == 2) return "stereo";
    return std::to_string(channels) + " channels";
}

}  // namespace

VorbisEncoderSink::VorbisEncoderSink() : EncoderSink(0) {}

VorbisEncoderSink::~VorbisEncoderSink() = default;

bool VorbisEncoderSink::CheckMediaType(const MediaType& type) {
    clearRefusal();
    // One sample frame of 16-bit stereo is four bytes; the bit depth and channel count must
    // agree with it, or the samples would be misread.
    if (type.major != MajorType::Audio || type.format != FormatType::WaveFormatEx ||
        type.encoding != AudioEncoding::PCM || type.sampleSize != 4 || type.bitsPerSample != 16 ||
        type.channels * 2 != type.sampleSize || type.sampleRate <= 0) {
        return false;
    }
    // Once start() has run, the encoder is bound to one channel count and rate, so no other type
    // can be taken.
    if (started_) return false;
    const int32_t outputChannels = outputChannels_ != 0 ? outputChannels_ : type.channels;
    const int32_t outputRate = outputRate_ != 0 ? outputRate_ : type.sampleRate;
    // Built in a local first: a refused conversion leaves the previously accepted resampler and
    // formats in place.
    auto resampler = std::make_unique<AudioResampler>(type.channels, type.sampleRate,
                                                      outputChannels, outputRate);
    if (!resampler->ok()) {
        const std::string reason = "no conversion from " + std::to_string(type.sampleRate) +
                                   " Hz " + channelWords(type.channels) + " to " +
                                   std::to_string(outputRate) + " Hz " +
                                   channelWords(outputChannels);
        return refuse("the sound", reason);
    }
    resampler->setGain(gain_);
    resampler_ = std::move(resampler);
    sourceChannels_ = type.channels;
    sourceRate_ = type.sampleRate;
    // Zeros are replaced by the resolved values here, because start() and the time scale read
    // these fields directly.
    outputChannels_ = outputChannels;
    outputRate_ = outputRate;
    return true;
}

bool VorbisEncoderSink::start() {
    if (started_) return !failed();
    // Set before the work, so a failed start is not tried again: a second call just returns false.
    started_ = true;
    if (!resampler_) {
        fail("the audio sink was started without a sample format",
             "ERROR : VorbisEncoderSink started before a media type was accepted.");
        return false;
    }
    if (vorbis_encode_init(&info_.value, outputChannels_, outputRate_, maxBitrate_, nominalBitrate_,
                           minBitrate_) != 0) {
        const std::string reason = "the audio encoder refused " + std::to_string(outputRate_) +
                                   " Hz " + channelWords(outputChannels_) + " at " +
                                   std::to_string(nominalBitrate_) + " bit/s";
        fail(reason, "ERROR : " + reason + ".");
        return false;
    }
    if (vorbis_analysis_init(&dsp_.value, &info_.value) != 0) {
        fail("the audio encoder could not start", "ERROR : vorbis_analysis_init failed.");
        return false;
    }
    dsp_.live = true;
    vorbis_block_init(&dsp_.value, &block_.value);
    block_.live = true;

    // One buffer serves all three tags, since the library copies each value. The rate is in units
    // of 1024, rounded down: 200000 gives "195 Kb/s". The tags must be in place before the headers
    // are built below.
    char value[25];
    std::snprintf(value, sizeof value, "%d", outputChannels_);
    vorbis_comment_add_tag(&comment_.value, "Channels", value);
    std::snprintf(value, sizeof value, "%d Hz", outputRate_);
    vorbis_comment_add_tag(&comment_.value, "Sample Rate", value);
    std::snprintf(value, sizeof value, "%d Kb/s", nominalBitrate_ / 1024);
    vorbis_comment_add_tag(&comment_.value, "Audio bitrate", value);

    ogg_packet identification;
    ogg_packet comment;
    ogg_packet setup;
    if (vorbis_analysis_headerout(&dsp_.value, &comment_.value, &identification, &comment,
                                  &setup) != 0) {
        fail("the audio encoder could not write its headers",
             "ERROR : vorbis_analysis_headerout failed.");
        return false;
    }
    // A Vorbis decoder needs exactly this order, ahead of any audio packet.
    writer_.submitHeaderPacket(identification);
    writer_.submitHeaderPacket(comment);
    writer_.submitHeaderPacket(setup);
    return true;
}

void VorbisEncoderSink::DoRenderSample(const MediaSample& sample) {
    if (sample.actualLength <= 0 || sample.data == nullptr) return;
    // After a failed start the encoder state may not exist, so nothing below may touch it; samples
    // after the end are dropped.
    if (!started_ || ended_ || failed()) return;
    resampler_->feed(sample.data, sample.actualLength);
    encodeResamplerOutput();
    drain();
}

void VorbisEncoderSink::EndOfStream() {
    if (ended_) return;
    // Set even when the sink never started, so later samples are ignored and the end is marked
    // once at most.
    ended_ = true;
    if (!started_ || failed()) return;
    // The resampler's filter holds back a few milliseconds; they belong before the end mark.
    resampler_->flush();
    encodeResamplerOutput();
    // Zero frames tell the encoder that the input is complete; the drain() that follows then
    // fetches the last packets.
    vorbis_analysis_wrote(&dsp_.value, 0);
    drain();
}

void VorbisEncoderSink::encodeResamplerOutput() {
    const int32_t frames = resampler_->getOutputFrames();
    // Writing zero frames would mark the end of the stream.
    if (frames <= 0) return;
    // The library lends one float array per output channel with room for this many frames; they
    // count as input only after the vorbis_analysis_wrote() call below.
    float** buffers = vorbis_analysis_buffer(&dsp_.value, frames);
    resampler_->writeFloat(buffers);
    vorbis_analysis_wrote(&dsp_.value, frames);
}

void VorbisEncoderSink::drain() {
    ogg_packet packet;
    // The encoder needs enough input for a whole block, so one call may yield no packet or
    // several. What is left over stays in dsp_ for the next call.
    while (vorbis_analysis_blockout(&dsp_.value, &block_.value) == 1) {
        // No packet is taken here: in managed-bitrate mode the block goes through the bitrate
        // manager, which hands packets out below.
        vorbis_analysis(&block_.value, nullptr);
        vorbis_bitrate_addblock(&block_.value);
        while (vorbis_bitrate_flushpacket(&dsp_.value, &packet) == 1) {
            // Counted in samples, to match the time scale of 1000 over outputRate_: a 2048-sample
            // block gives 1024, about 23 ms at 44100 Hz.
            const auto duration =
                static_cast<int32_t>(vorbis_packet_blocksize(&info_.value, &packet) / 2);
            writer_.submitDataPacket(packet, duration, true);
        }
    }
}
