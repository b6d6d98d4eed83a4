/*
 * Feeds a moving gradient and a 440 Hz tone through a Theora and a Vorbis sink into one Ogg file,
 * then checks that file with ffprobe and ffmpeg. The sinks get their output settings first and
 * their input type through CheckMediaType, and muxToFile calls the feeding lambda once the headers
 * are written.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "encode/TheoraEncoderSink.h"
#include "encode/VorbisEncoderSink.h"
#include "tests/encode/EncodedOutput.h"
#include "tests/support/TempDir.h"

namespace {

// Both sinks of one profile through one muxer, as an AV stream drives them: a 2-second source of
// 352 x 288 at 25 frame/s and 44100 Hz stereo becomes 176 x 144 at 10 frame/s and 22050 Hz
// stereo.
TEST(EncoderSinksMuxTest, AudioAndVideoDecodeTogether) {
    VorbisEncoderSink audio;
    audio.setSampleRate(22050);
    audio.setChannels(2);
    audio.setMaxBitrate(64000);
    audio.setNominalBitrate(40000);
    audio.setMinBitrate(32000);
    TheoraEncoderSink video(25.0);
    video.setWidth(176);
    video.setHeight(144);
    video.setFrameRate(10.0);
    video.setBitrate(128000);
    ASSERT_TRUE(audio.CheckMediaType(MediaType::pcm16(2, 44100)));
    ASSERT_TRUE(video.CheckMediaType(MediaType::video(VideoLayout::YV12, 352, 288)));

    TempDir dir;
    const std::string path = dir.file("av.ogg");
    muxToFile(
        {&audio, &video},
        [&] {
            // Planar 4:2:0 takes 352 x 288 x 3 / 2 = 152064 bytes; chroma stays at the neutral
            // 128.
            std::vector<uint8_t> frame(352 * 288 * 3 / 2, 128);
            for (int i = 0; i < 50; ++i) {
                for (int p = 0; p < 352 * 288; ++p) {
                    // The gradient moves on by 5 per picture, wrapping at 256, so successive
                    // pictures differ.
                    frame[p] = static_cast<uint8_t>((p % 352) + i * 5);
                }
                MediaSample sample{frame.data(), static_cast<int64_t>(frame.size()),
                                   static_cast<int64_t>(frame.size())};
                video.DoRenderSample(sample);
            }
            video.EndOfStream();
            // Two seconds of 16-bit stereo: 4 bytes x 88200 sample pairs = 352800 bytes.
            std::vector<uint8_t> pcm(4 * 44100 * 2);
            for (int i = 0; i < 44100 * 2; ++i) {
                const auto v =
                    static_cast<int16_t>(8000 * std::sin(2.0 * M_PI * 440.0 * i / 44100));
                for (int c = 0; c < 2; ++c) {
                    // The low byte goes first, and both channels carry the same tone.
                    pcm[4 * i + 2 * c] = static_cast<uint8_t>(v & 0xFF);
                    pcm[4 * i + 2 * c + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
                }
            }
            // 17640 bytes are 4410 sample pairs, a tenth of a second; 352800 / 17640 = 20, so no
            // buffer is cut short.
            for (std::size_t offset = 0; offset < pcm.size(); offset += 17640) {
                MediaSample sample{pcm.data() + offset, 17640, 17640};
                audio.DoRenderSample(sample);
            }
            audio.EndOfStream();
        },
        path);

    auto v = probeStream(path, "v");
    EXPECT_EQ(v["codec_name"], "theora");
    EXPECT_EQ(v["width"], "176");
    EXPECT_EQ(v["height"], "144");
    EXPECT_EQ(v["r_frame_rate"], "10/1");
    // About 50 x 10 / 25 + 1 frames, each decoded once.
    EXPECT_NEAR(video.getEncodedFrameCount(), 21, 1);
    EXPECT_EQ(v["nb_read_frames"], std::to_string(video.getEncodedFrameCount()));
    auto a = probeStream(path, "a");
    EXPECT_EQ(a["codec_name"], "vorbis");
    EXPECT_EQ(a["sample_rate"], "22050");
    EXPECT_EQ(a["channels"], "2");
    // Counted in samples at the output rate: 2 s x 22050 = 44100.
    EXPECT_EQ(a["duration_ts"], "44100");
    // decodeAudio interleaves the two channels, so half its size is the length per channel.
    EXPECT_NEAR(static_cast<double>(decodeAudio(path).size()) / 2, 44100.0, 256.0);
    EXPECT_TRUE(audio.failureReason().empty());
    EXPECT_TRUE(video.failureReason().empty());
}

}  // namespace
