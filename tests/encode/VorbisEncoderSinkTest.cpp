/*
 * These tests drive an encoder sink that takes interleaved 16-bit stereo PCM and gives out Vorbis
 * in Ogg pages. Each one sets the output on a fresh sink, offers it an input type through
 * CheckMediaType() and, if the test needs sound, feeds it a generated sine that ends with
 * EndOfStream(). The result is then judged either on the pages drained from the sink's page
 * source, where the test calls start() itself, or on a file written by muxToFile(), which is
 * probed and decoded again. Settings are made before CheckMediaType(), since both the answer and
 * the format read back depend on them.
 */
#include <gtest/gtest.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "encode/VorbisEncoderSink.h"
#include "tests/encode/EncodedOutput.h"
#include "tests/support/DiagnosticsCapture.h"
#include "tests/support/TempDir.h"

namespace {

// Interleaved 16-bit stereo sine, both channels alike.
std::vector<uint8_t> stereoSine(int rate, int frames, int amplitude) {
    // A frame is 4 bytes, two channels of two bytes, so one second at 44100 Hz is 176400 bytes.
    std::vector<uint8_t> bytes(static_cast<std::size_t>(frames) * 4);
    for (int i = 0; i < frames; ++i) {
        // The amplitude has to stay within 32767, or the rounded value no longer fits the 16-bit
        // sample.
        const auto value =
            static_cast<int16_t>(std::lround(amplitude * std::sin(2.0 * M_PI * 440.0 * i / rate)));
        for (int c = 0; c < 2; ++c) {
            // Low byte first: a value of -2 is stored as FE FF, at bytes 0 and 1 of the frame for
            // the left channel and again at 2 and 3 for the right.
            bytes[static_cast<std::size_t>(i) * 4 + c * 2] = static_cast<uint8_t>(value & 0xFF);
            bytes[static_cast<std::size_t>(i) * 4 + c * 2 + 1] =
                static_cast<uint8_t>((value >> 8) & 0xFF);
        }
    }
    return bytes;
}

// Delivers the PCM in buffers of uneven length, as decoders do, then ends the stream.
void renderPcm(VorbisEncoderSink& sink, const std::vector<uint8_t>& pcm) {
    // All lengths are multiples of 4, so no buffer splits a frame: they hold 1, 250, 1103, 4410
    // and 2048 frames. Keep to that when changing them.
    const std::size_t lengths[] = {4, 1000, 4412, 17640, 8192};
    std::size_t offset = 0;
    for (std::size_t i = 0; offset < pcm.size(); ++i) {
        // The lengths repeat in turn until the PCM runs out, and the last buffer is cut to what
        // remains. Empty PCM renders nothing and goes straight to the end of the stream.
        const std::size_t length = std::min(lengths[i % std::size(lengths)], pcm.size() - offset);
        MediaSample sample;
        sample.data = pcm.data() + offset;
        sample.size = static_cast<int64_t>(length) + 64;  // buffers are often larger than the data
        // The sink has to go by this length. Going by size would add 64 bytes, or 16 frames, per
        // buffer, and the decoded stream would come out too long.
        sample.actualLength = static_cast<int64_t>(length);
        sink.DoRenderSample(sample);
        offset += length;
    }
    sink.EndOfStream();
}

// A rate or channel count of 0 leaves that value to the source. Bitrates are in bits per second.
struct Output {
    int rate;
    int channels;
    int maxBitrate, nominalBitrate, minBitrate;
};

void configure(VorbisEncoderSink& sink, const Output& output) {
    sink.setSampleRate(output.rate);
    sink.setChannels(output.channels);
    sink.setMaxBitrate(output.maxBitrate);
    sink.setNominalBitrate(output.nominalBitrate);
    sink.setMinBitrate(output.minBitrate);
}

// HeaderCarriesTheThreeCommentTags picks the last entry by its index and expects its values in the
// tags, so the order matters.
const Output kOutputs[] = {
    {0, 0, 300000, 200000, 100000},   // the source's 44100 Hz stereo, no conversion
    {11025, 1, 32000, 24000, 16000},  // a quarter of the rate, mixed down to mono
    {22050, 2, 64000, 40000, 32000},
};

std::string describe(const Output& output) {
    return std::to_string(output.rate) + " Hz x " + std::to_string(output.channels);
}

TEST(VorbisEncoderSinkTest, AnOutputTheResamplerCannotMakeIsRefusedWithAReason) {
    VorbisEncoderSink sink;
    sink.setSampleRate(-1);
    EXPECT_FALSE(sink.CheckMediaType(MediaType::pcm16(2, 44100)));
    // The channels were left unset, so the reason names the source's stereo for the output too.
    EXPECT_EQ(sink.refusalReason(),
              "the sound cannot be encoded: no conversion from 44100 Hz stereo to -1 Hz stereo");
    // Mono is refused for its type alone, which gives no reason; the empty string also shows that
    // the reason of the previous check does not linger.
    EXPECT_FALSE(sink.CheckMediaType(MediaType::pcm16(1, 44100)));
    EXPECT_EQ(sink.refusalReason(), "");
}

TEST(VorbisEncoderSinkTest, AcceptsOnly16BitStereoPcm) {
    struct Case {
        std::string name;
        MediaType type;
        bool accepted;
    };
    std::vector<Case> cases;
    cases.push_back({"16-bit stereo", MediaType::pcm16(2, 44100), true});
    cases.push_back({"16-bit stereo 8000 Hz", MediaType::pcm16(2, 8000), true});
    cases.push_back({"16-bit mono", MediaType::pcm16(1, 44100), false});
    MediaType eightBit = MediaType::pcm16(2, 44100);
    eightBit.bitsPerSample = 8;
    eightBit.sampleSize = 2;
    cases.push_back({"8-bit stereo", eightBit, false});
    MediaType wideMono = MediaType::pcm16(1, 44100);
    wideMono.bitsPerSample = 32;
    // Four bytes per frame is also what 16-bit stereo has, so a check of the frame size alone
    // would let this type through.
    wideMono.sampleSize = 4;
    cases.push_back({"32-bit mono", wideMono, false});
    MediaType compressed = MediaType::pcm16(2, 44100);
    compressed.encoding = AudioEncoding::Other;
    cases.push_back({"not PCM", compressed, false});
    MediaType videoFormat = MediaType::pcm16(2, 44100);
    videoFormat.format = FormatType::VideoInfo;
    cases.push_back({"video format block", videoFormat, false});
    MediaType videoMajor = MediaType::pcm16(2, 44100);
    videoMajor.major = MajorType::Video;
    cases.push_back({"video", videoMajor, false});
    cases.push_back({"picture", MediaType::video(VideoLayout::YV12, 352, 288), false});
    for (const Case& c : cases) {
        VorbisEncoderSink sink;
        EXPECT_EQ(sink.CheckMediaType(c.type), c.accepted) << c.name;
    }
}

TEST(VorbisEncoderSinkTest, UnsetOutputFormatReadsBackTheSource) {
    struct Case {
        int requestedRate, requestedChannels;
        int rate, channels;
    };
    // Rate and channels fall back independently: in the last case the rate is converted while the
    // channels still follow the source.
    const Case cases[] = {{0, 0, 44100, 2}, {11025, 1, 11025, 1}, {22050, 0, 22050, 2}};
    for (const Case& c : cases) {
        VorbisEncoderSink sink;
        sink.setSampleRate(c.requestedRate);
        sink.setChannels(c.requestedChannels);
        ASSERT_TRUE(sink.CheckMediaType(MediaType::pcm16(2, 44100)));
        EXPECT_EQ(sink.getSampleRate(), c.rate);
        EXPECT_EQ(sink.getChannels(), c.channels);
        EXPECT_EQ(sink.getTimeScaleNumerator(), 1000);
        // With 1000 over the rate, a count of samples scales to milliseconds: 22050 samples at
        // 22050 Hz make 1000.
        EXPECT_EQ(sink.getTimeScaleDenominator(), c.rate);
    }
}

TEST(VorbisEncoderSinkTest, HeaderCarriesTheThreeCommentTags) {
    VorbisEncoderSink sink;
    configure(sink, kOutputs[2]);
    ASSERT_TRUE(sink.CheckMediaType(MediaType::pcm16(2, 44100)));
    ASSERT_TRUE(sink.start());
    sink.EndOfStream();
    const DrainedStream drained = drainPages(sink.getPageSource());
    ASSERT_GE(drained.headerPages.size(), 3u);
    ASSERT_GE(drained.packets.size(), 3u);
    // Vorbis puts its comments in the second header packet. The bitrate tag counts in units of
    // 1024: 40000 / 1024 is 39.06, cut to 39.
    for (const char* tag : {"Channels=2", "Sample Rate=22050 Hz", "Audio bitrate=39 Kb/s"}) {
        EXPECT_TRUE(contains(drained.packets[1].bytes, tag)) << tag;
    }
    EXPECT_EQ(drained.headerPages[0].serialNumber, 0);
    // Even a stream without a single sample ends properly.
    EXPECT_FALSE(drained.aborted);
    EXPECT_TRUE(drained.dataPages.back().endOfStream);
}

// Every packet is a keyframe lasting half its block size, the packets of the end of the stream
// included; a keyframe page starts where the previous pages end.
TEST(VorbisEncoderSinkTest, PacketsLastHalfABlockAndAreKeyframes) {
    for (const Output& output : kOutputs) {
        SCOPED_TRACE(describe(output));
        VorbisEncoderSink sink;
        configure(sink, output);
        ASSERT_TRUE(sink.CheckMediaType(MediaType::pcm16(2, 44100)));
        ASSERT_TRUE(sink.start());
        renderPcm(sink, stereoSine(44100, 44100, 12000));
        const DrainedStream drained = drainPages(sink.getPageSource());
        ASSERT_FALSE(drained.aborted);

        vorbis_info info;
        vorbis_comment comment;
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
        int64_t expected = 0;
        for (std::size_t i = 0; i < drained.packets.size(); ++i) {
            ogg_packet packet{};
            packet.packet = const_cast<unsigned char*>(drained.packets[i].bytes.data());
            packet.bytes = static_cast<long>(drained.packets[i].bytes.size());
            // libvorbis takes the identification header only from a packet marked as the beginning
            // of the stream.
            packet.b_o_s = i == 0;
            if (i < 3) {
                ASSERT_EQ(vorbis_synthesis_headerin(&info, &comment, &packet), 0);
            } else {
                // The block size can be told only once the three headers have filled info. Each
                // packet counts half of its own block whatever came before it, so a block of 2048
                // adds 1024 samples.
                expected += vorbis_packet_blocksize(&info, &packet) / 2;
            }
        }
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);

        int64_t total = 0;
        for (const PageRecord& page : drained.dataPages) {
            // Audio packets are far shorter than a page, so each page follows a new packet.
            EXPECT_TRUE(page.keyframe);
            // The total still excludes this page here, so it is the end of the previous one; the
            // first page must start at 0.
            EXPECT_EQ(page.keyframeTime, total);
            total += page.duration;
        }
        EXPECT_EQ(total, expected);
        EXPECT_TRUE(drained.packets.back().endOfStream);
    }
}

// The decoded stream has the declared rate and channels and the whole length of the input: the
// resampler's held-back tail is encoded before the end.
TEST(VorbisEncoderSinkTest, DecodesAtTheDeclaredFormatAndLength) {
    TempDir dir;
    for (const Output& output : kOutputs) {
        SCOPED_TRACE(describe(output));
        VorbisEncoderSink sink;
        configure(sink, output);
        ASSERT_TRUE(sink.CheckMediaType(MediaType::pcm16(2, 44100)));
        const std::string path = dir.file("a.ogg");
        const auto pcm = stereoSine(44100, 2 * 44100, 12000);
        muxToFile(
            {&sink}, [&] { renderPcm(sink, pcm); }, path);
        auto probe = probeStream(path, "a");
        EXPECT_EQ(probe["codec_name"], "vorbis");
        EXPECT_EQ(probe["sample_rate"], std::to_string(sink.getSampleRate()));
        EXPECT_EQ(probe["channels"], std::to_string(sink.getChannels()));
        // The stream declares exactly the input's length at the output rate (nothing held back
        // by the resampler is lost); the decoder's own trimming of the last block is not exact
        // when the whole stream fits in one page, so the decoded length is only close.
        EXPECT_EQ(probe["duration_ts"], std::to_string(2 * sink.getSampleRate()));
        const auto samples = decodeAudio(path);
        // Decoded samples are counted over all channels, so stereo has two per frame.
        const double frames = static_cast<double>(samples.size()) / sink.getChannels();
        EXPECT_NEAR(frames, 2.0 * sink.getSampleRate(), 256.0);
    }
}

TEST(VorbisEncoderSinkTest, GainScalesAndClips) {
    struct Case {
        float gain;
        double lowestPeak, highestPeak;
    };
    // The input peaks at 16000 / 32768 = 0.49; unclipped, a gain of 4 would give 1.95.
    const Case cases[] = {{0.5f, 0.22, 0.27}, {1.0f, 0.46, 0.52}, {4.0f, 0.9, 1.15}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gain);
        VorbisEncoderSink sink;
        sink.setGain(c.gain);
        ASSERT_TRUE(sink.CheckMediaType(MediaType::pcm16(2, 44100)));
        const std::string path = dir.file("gain.ogg");
        muxToFile(
            {&sink}, [&] { renderPcm(sink, stereoSine(44100, 44100, 16000)); }, path);
        const auto samples = decodeAudio(path);
        ASSERT_FALSE(samples.empty());
        float peak = 0.0f;
        // The absolute value lets a negative half-wave count as the peak too.
        for (float s : samples) peak = std::max(peak, std::fabs(s));
        EXPECT_GE(peak, c.lowestPeak);
        EXPECT_LE(peak, c.highestPeak);
    }
}

TEST(VorbisEncoderSinkTest, EncoderRefusalFailsTheStart) {
    VorbisEncoderSink sink;
    sink.setSampleRate(8000);
    sink.setChannels(1);
    // The type passes because the resampler can make 8000 Hz mono; only start() sets up the
    // encoder, which finds the default nominal bitrate too high for that format.
    ASSERT_TRUE(sink.CheckMediaType(MediaType::pcm16(2, 44100)));
    // The capture has to exist before start(), which prints the failure.
    DiagnosticsCapture diagnostics;
    EXPECT_FALSE(sink.start());
    const std::string printed = diagnostics.text();
    EXPECT_EQ(sink.failureReason(), "the audio encoder refused 8000 Hz mono at 200000 bit/s");
    EXPECT_NE(printed.find(sink.failureReason()), std::string::npos);
    EXPECT_EQ(sink.getPageSource().dataPages().pop(), nullptr);
    // Rendering into a sink that failed to start must be tolerated and still yield no page.
    renderPcm(sink, stereoSine(44100, 4410, 1000));
    EXPECT_EQ(sink.getPageSource().dataPages().pop(), nullptr);
}

}  // namespace
