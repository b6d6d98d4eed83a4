/*
 * Feeds 16-bit PCM to the resampler and checks frame counts, levels and float output. Input is
 * built as interleaved bytes, feed converts one buffer, and the result is copied out before the
 * next call, since a feed or flush replaces the previous output rather than adding to it. When
 * rates or channels change, some signal stays inside until flush, so a complete stream is all feed
 * results followed by the flush result. With matching formats the output is the caller's own
 * buffer, which must therefore stay alive while it is read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "encode/AudioResampler.h"

namespace {

// Interleaved little-endian 16-bit PCM.
std::vector<uint8_t> pcm(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> bytes(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        bytes[2 * i] = static_cast<uint8_t>(samples[i] & 0xFF);
        // Low byte first: -2 is 0xFFFE and becomes FE, FF.
        bytes[2 * i + 1] = static_cast<uint8_t>((samples[i] >> 8) & 0xFF);
    }
    return bytes;
}

// All channels carry the same value, so mixing them down does not cancel the tone.
std::vector<uint8_t> sine(int channels, int rate, int frames, double frequency, int amplitude) {
    std::vector<int16_t> samples(static_cast<std::size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        const auto value = static_cast<int16_t>(
            std::lround(amplitude * std::sin(2.0 * M_PI * frequency * i / rate)));
        for (int c = 0; c < channels; ++c)
            samples[static_cast<std::size_t>(i) * channels + c] = value;
    }
    return pcm(samples);
}

std::vector<int16_t> result(const AudioResampler& resampler, int channels) {
    // Frames count one sample per channel, hence the factor; a stereo result of 10 frames holds 20
    // samples.
    std::vector<int16_t> out(static_cast<std::size_t>(resampler.getOutputFrames()) * channels);
    if (!out.empty()) std::memcpy(out.data(), resampler.output(), out.size() * 2);
    return out;
}

TEST(AudioResamplerTest, MatchingFormatsReadTheCallersBuffer) {
    AudioResampler resampler(2, 44100, 2, 44100);
    ASSERT_TRUE(resampler.ok());
    EXPECT_TRUE(resampler.passThrough());
    const auto input = sine(2, 44100, 4410, 440, 10000);
    // 4410 frames of 2 channels at 2 bytes each.
    ASSERT_EQ(input.size(), 17640u);
    resampler.feed(input.data(), static_cast<int64_t>(input.size()));
    EXPECT_EQ(resampler.getInputFrames(), 4410);
    EXPECT_EQ(resampler.getOutputFrames(), 4410);
    // Equal pointers prove that no copy was made.
    EXPECT_EQ(resampler.output(), input.data());

    // Bytes that do not make a whole frame are ignored.
    resampler.feed(input.data(), 4411);
    // At 4 bytes a frame, 4411 bytes hold 1102 frames and 3 bytes left over.
    EXPECT_EQ(resampler.getOutputFrames(), 1102);
    resampler.feed(input.data(), 0);
    EXPECT_EQ(resampler.getOutputFrames(), 0);
}

TEST(AudioResamplerTest, StereoToQuarterRateMonoKeepsLengthAndLevel) {
    AudioResampler resampler(2, 44100, 1, 11025);
    ASSERT_TRUE(resampler.ok());
    EXPECT_FALSE(resampler.passThrough());
    // A constant level in both channels: the mono mix keeps it.
    const std::vector<uint8_t> buffer = pcm(std::vector<int16_t>(8820, 8000));  // 0.1 s
    int64_t total = 0;
    std::vector<int16_t> out;
    for (int i = 0; i < 10; ++i) {
        resampler.feed(buffer.data(), static_cast<int64_t>(buffer.size()));
        EXPECT_EQ(resampler.getInputFrames(), 4410);
        // A quarter of 4410 is 1102.5. The margin allows for what the filter holds back at first
        // and for rounding from buffer to buffer.
        EXPECT_NEAR(resampler.getOutputFrames(), 1102, 40);
        total += resampler.getOutputFrames();
        const auto part = result(resampler, 1);
        out.insert(out.end(), part.begin(), part.end());
    }
    resampler.flush();
    total += resampler.getOutputFrames();
    // Nothing is lost: one second in, one second out once the tail is flushed.
    EXPECT_NEAR(total, 11025, 2);
    ASSERT_GT(out.size(), 2000u);
    // The first 1000 samples are skipped because the filter starts from silence and needs a moment
    // to reach the level.
    for (std::size_t i = 1000; i < 2000; ++i) ASSERT_NEAR(out[i], 8000, 40) << i;
}

// The library keeps its state between buffers: cutting the input anywhere gives the same output
// as one buffer.
TEST(AudioResamplerTest, BuffersJoinWithoutASeam) {
    const auto input = sine(2, 44100, 44100, 440, 12000);
    AudioResampler whole(2, 44100, 1, 11025);
    AudioResampler pieces(2, 44100, 1, 11025);
    std::vector<int16_t> expected;
    whole.feed(input.data(), static_cast<int64_t>(input.size()));
    expected = result(whole, 1);
    whole.flush();
    const auto wholeTail = result(whole, 1);
    expected.insert(expected.end(), wholeTail.begin(), wholeTail.end());

    std::vector<int16_t> joined;
    // Byte offsets, all multiples of the 4-byte frame, since a partial frame would be dropped and
    // shift the rest. The pieces hold 1, 249, 1, 9749, 1 and 34099 frames, 44100 together, so
    // single-frame buffers are covered too.
    const int64_t cuts[] = {0, 4, 1000, 1004, 40000, 40004, 176400};
    for (std::size_t i = 0; i + 1 < std::size(cuts); ++i) {
        pieces.feed(input.data() + cuts[i], cuts[i + 1] - cuts[i]);
        const auto part = result(pieces, 1);
        joined.insert(joined.end(), part.begin(), part.end());
    }
    pieces.flush();
    const auto tail = result(pieces, 1);
    joined.insert(joined.end(), tail.begin(), tail.end());

    // The lengths must agree exactly; the samples may differ by one step of rounding.
    ASSERT_EQ(joined.size(), expected.size());
    for (std::size_t i = 0; i < joined.size(); ++i) ASSERT_NEAR(joined[i], expected[i], 1) << i;
}

// Upsampling makes the output larger than the input; minutes of audio in one buffer must fit.
TEST(AudioResamplerTest, MinutesInOneBufferDoNotOverflow) {
    const int frames = 44100 * 180;
    const std::vector<uint8_t> input =
        pcm(std::vector<int16_t>(static_cast<std::size_t>(frames) * 2, 9000));
    AudioResampler resampler(2, 44100, 2, 48000);
    resampler.feed(input.data(), static_cast<int64_t>(input.size()));
    // The product, 7938000 x 48000, is far beyond 32 bits, so the widening comes before the
    // multiplication. The result is 8640000 frames. The margin of 64 is for the tail, as nothing
    // is flushed here.
    const int64_t expected = int64_t{frames} * 48000 / 44100;
    EXPECT_NEAR(resampler.getOutputFrames(), expected, 64);
    // The end of the result holds the signal, not whatever lay beyond a too-small buffer.
    const auto out = result(resampler, 2);
    for (std::size_t i = out.size() - 200; i < out.size(); ++i) ASSERT_NEAR(out[i], 9000, 40) << i;
}

TEST(AudioResamplerTest, UnusableFormatsAreReported) {
    struct Case {
        int inChannels, inRate, outChannels, outRate;
    };
    // Each case spoils one value: output channels, output rate, input channels, input rate.
    const Case cases[] = {
        {2, 44100, 0, 11025}, {2, 44100, 1, 0}, {0, 44100, 2, 44100}, {2, -1, 2, 22050}};
    for (const Case& c : cases) {
        AudioResampler resampler(c.inChannels, c.inRate, c.outChannels, c.outRate);
        EXPECT_FALSE(resampler.ok());
        const auto input = sine(2, 44100, 100, 440, 1000);
        // Feeding a resampler that is not ok must still return and leave zero frames.
        resampler.feed(input.data(), static_cast<int64_t>(input.size()));
        EXPECT_EQ(resampler.getOutputFrames(), 0);
    }
}

TEST(AudioResamplerTest, WriteFloatScalesByGainAndClips) {
    struct Case {
        float gain;
        int16_t sample;
        float expected;
    };
    // The expected value is sample x gain / 32768, held within -1 and 1: 20000 x 2 gives about
    // 1.22 and is clipped to 1, while 8192 x 2 gives 0.5.
    const Case cases[] = {
        {1.0f, -32768, -1.0f},
        {1.0f, 16384, 0.5f},
        {1.0f, 32767, 0.999969482421875f},
        {1.0f, 0, 0.0f},
        {2.0f, 20000, 1.0f},
        {2.0f, -20000, -1.0f},
        {2.0f, 8192, 0.5f},
        {0.5f, 32767, 32767 / 65536.0f},
        {0.5f, -16384, -0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.gain) + " x " + std::to_string(c.sample));
        // Equal rates keep the filter out of it, so a single frame is enough to see the scaling.
        AudioResampler resampler(2, 22050, 2, 22050);
        resampler.setGain(c.gain);
        // Left carries the sample, right its negation (clipped the same way on the other side).
        const auto input =
            pcm({c.sample, static_cast<int16_t>(c.sample == -32768 ? 32767 : -c.sample)});
        resampler.feed(input.data(), static_cast<int64_t>(input.size()));
        ASSERT_EQ(resampler.getOutputFrames(), 1);
        // 7 lies outside the output range, so a channel left unwritten would be noticed.
        float left = 7.0f;
        float right = 7.0f;
        float* channels[] = {&left, &right};
        resampler.writeFloat(channels);
        EXPECT_FLOAT_EQ(left, c.expected);
        // -32768 has no 16-bit negation; the right channel was fed 32767 instead, which does not
        // reach exactly 1.
        if (c.sample != -32768) {
            EXPECT_FLOAT_EQ(right, -c.expected);
        }
    }
}

}  // namespace
