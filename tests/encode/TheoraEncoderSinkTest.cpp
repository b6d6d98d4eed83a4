/*
 * Feeds synthetic pictures through TheoraEncoderSink and inspects what comes out, either by muxing
 * to a file that is then probed or decoded, or by draining the sink's pages directly. Tests that
 * encode follow one order: settings, CheckMediaType, samples, EndOfStream. Those that drain pages
 * also call start() themselves before the first sample. Problems are read from three places:
 * refusalReason() after a rejected type, failureReason() after a failed start or stream, and the
 * captured diagnostics.
 */
#include <gtest/gtest.h>
#include <theora/theora.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "encode/TheoraEncoderSink.h"
#include "tests/encode/EncodedOutput.h"
#include "tests/support/DiagnosticsCapture.h"
#include "tests/support/TempDir.h"

namespace {

// An IYUV frame with a luma gradient that moves from frame to frame, so every frame costs
// some bits.
std::vector<uint8_t> movingFrame(int width, int height, int index) {
    // Three bytes cover two pixels: a full luma plane, then two quarter-size chroma planes that
    // stay at the neutral value 128. A 64 x 48 frame takes 3072 + 1536 = 4608 bytes.
    std::vector<uint8_t> frame(static_cast<std::size_t>(width) * height * 3 / 2, 128);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The mask makes the gradient wrap instead of saturating: at x = 100, y = 10 in frame
            // 2 the sum is 300 + 10 + 14 = 324, and the byte becomes 68.
            frame[static_cast<std::size_t>(y) * width + x] =
                static_cast<uint8_t>((x * 3 + y + index * 7) & 0xFF);
        }
    }
    return frame;
}

void render(TheoraEncoderSink& sink, const std::vector<uint8_t>& frame) {
    MediaSample sample;
    // The sample points into the caller's vector without copying it. renderFrames passes a
    // temporary that dies right after the call, so the sink must be done with the bytes when
    // DoRenderSample returns.
    sample.data = frame.data();
    sample.size = static_cast<int64_t>(frame.size());
    sample.actualLength = sample.size;
    sink.DoRenderSample(sample);
}

void renderFrames(TheoraEncoderSink& sink, int width, int height, int count) {
    for (int i = 0; i < count; ++i) render(sink, movingFrame(width, height, i));
    sink.EndOfStream();
}

// Encodes count frames of a width x height IYUV source into a file and probes it.
std::map<std::string, std::string> encodeAndProbe(TheoraEncoderSink& sink, int width, int height,
                                                  int count, const std::string& path) {
    // The frames are rendered from a callback, so the sink must have accepted its media type
    // before this helper is called. Callers read the returned map with [], where a key the probe
    // did not report gives an empty string and fails the comparison instead of throwing.
    muxToFile(
        {&sink}, [&] { renderFrames(sink, width, height, count); }, path);
    return probeStream(path, "v");
}

TEST(TheoraEncoderSinkTest, AcceptsTheEightLayoutsWithAPlainVideoHeader) {
    struct Case {
        std::string name;
        MediaType type;
        bool accepted;
    };
    std::vector<Case> cases;
    const VideoLayout accepted[] = {VideoLayout::YV12,  VideoLayout::IYUV, VideoLayout::YUY2,
                                    VideoLayout::UYVY,  VideoLayout::YVYU, VideoLayout::AYUV,
                                    VideoLayout::RGB32, VideoLayout::RGB24};
    for (VideoLayout layout : accepted) {
        cases.push_back({"layout " + std::to_string(static_cast<int>(layout)),
                         MediaType::video(layout, 352, 288), true});
    }
    cases.push_back({"RGB565", MediaType::video(VideoLayout::RGB565, 352, 288), false});
    cases.push_back({"unknown layout", MediaType::video(VideoLayout::Unknown, 352, 288), false});
    // The next three types each change one property of an otherwise accepted YV12 352 x 288 type,
    // so a refusal can come from that property alone.
    MediaType extended = MediaType::video(VideoLayout::YV12, 352, 288);
    extended.format = FormatType::VideoInfo2;
    cases.push_back({"extended header", extended, false});
    MediaType noFormat = MediaType::video(VideoLayout::YV12, 352, 288);
    noFormat.format = FormatType::None;
    cases.push_back({"no format block", noFormat, false});
    MediaType audio = MediaType::video(VideoLayout::YV12, 352, 288);
    audio.major = MajorType::Audio;
    cases.push_back({"audio", audio, false});
    cases.push_back({"PCM", MediaType::pcm16(2, 44100), false});
    cases.push_back({"no picture", MediaType::video(VideoLayout::YV12, 0, 288), false});
    for (const Case& c : cases) {
        // A new sink for each case keeps one verdict from influencing the next.
        TheoraEncoderSink sink(25.0);
        EXPECT_EQ(sink.CheckMediaType(c.type), c.accepted) << c.name;
    }
}

TEST(TheoraEncoderSinkTest, OutputSizesRoundUpAndScaleOnlyWhenNeeded) {
    struct Case {
        int sourceWidth, sourceHeight;
        int requestedWidth, requestedHeight;
        int width, height;
        bool scales;
    };
    // Both dimensions go up to the next multiple of 16: 350 x 250 becomes 352 x 256, and a
    // requested 330 becomes 336. A request of 0 keeps the source size, and padding alone does not
    // count as scaling, so the second case expects false.
    const Case cases[] = {
        {352, 240, 0, 0, 352, 240, false},
        {350, 250, 0, 0, 352, 256, false},
        {352, 288, 320, 240, 320, 240, true},
        {352, 288, 330, 240, 336, 240, true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string name =
            std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight) + " to " +
            std::to_string(c.requestedWidth) + "x" + std::to_string(c.requestedHeight);
        SCOPED_TRACE(name);
        TheoraEncoderSink sink(25.0);
        sink.setWidth(c.requestedWidth);
        sink.setHeight(c.requestedHeight);
        ASSERT_TRUE(sink.CheckMediaType(
            MediaType::video(VideoLayout::IYUV, c.sourceWidth, c.sourceHeight)));
        EXPECT_EQ(sink.getWidth(), c.width);
        EXPECT_EQ(sink.getHeight(), c.height);
        EXPECT_EQ(sink.scales(), c.scales);
        auto probe = encodeAndProbe(sink, c.sourceWidth, c.sourceHeight, 3, dir.file("s.ogg"));
        EXPECT_EQ(probe["codec_name"], "theora");
        // The probe must report the rounded size, so the padding belongs to the declared picture
        // and is not cropped off by the decoder.
        EXPECT_EQ(probe["width"], std::to_string(c.width));
        EXPECT_EQ(probe["height"], std::to_string(c.height));
        EXPECT_EQ(probe["nb_read_frames"], "3");
    }
}

TEST(TheoraEncoderSinkTest, FrameRateIsThinnedButNeverRaised) {
    struct Case {
        double source;
        double target;
        int frames;
        int encoded;
        double reported;
        int32_t timeScaleDenominator;
        std::string declared;  // as a decoder reads the stream's rate
    };
    // A target of 0 keeps the source rate, and a target above the source is held at the source, so
    // 15 to 25 reports 15. The time scale fraction is the frame length in milliseconds: 1000000 /
    // 10000 = 100 at 10 frames per second and 1000000 / 25000 = 40 at 25.
    const Case cases[] = {
        {25.0, 10.0, 25, 11, 10.0, 10000, "10/1"},
        {15.0, 25.0, 15, 15, 15.0, 15000, "15/1"},
        {25.0, 0.0, 10, 10, 25.0, 25000, "25/1"},
        {29.97, 0.0, 5, 5, 29.97, 29970, "2997/100"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.source) + " -> " + std::to_string(c.target));
        TheoraEncoderSink sink(c.source);
        sink.setFrameRate(c.target);
        ASSERT_TRUE(sink.CheckMediaType(MediaType::video(VideoLayout::IYUV, 64, 48)));
        EXPECT_DOUBLE_EQ(sink.getFrameRate(), c.reported);
        EXPECT_EQ(sink.getTimeScaleNumerator(), 1000000);
        EXPECT_EQ(sink.getTimeScaleDenominator(), c.timeScaleDenominator);
        auto probe = encodeAndProbe(sink, 64, 48, c.frames, dir.file("r.ogg"));
        EXPECT_EQ(sink.getEncodedFrameCount(), static_cast<uint32_t>(c.encoded));
        // The sink's count and the decoder's count are checked separately, so a frame that was
        // encoded but lost on the way into the file would show here.
        EXPECT_EQ(probe["nb_read_frames"], std::to_string(c.encoded));
        EXPECT_EQ(probe["r_frame_rate"], c.declared);
    }
}

double rowMean(const uint8_t* picture, int width, int row) {
    const uint8_t* line = picture + static_cast<std::size_t>(row) * width;
    // The start value 0.0 makes the sum a double; an int would cut off the fraction in the
    // division. Rows are taken as tightly packed.
    return std::accumulate(line, line + width, 0.0) / width;
}

// A 352 x 250 source converts to 352 x 256 with six black rows at the bottom; the job crops them
// so they do not show as a dark band in the scaled picture.
TEST(TheoraEncoderSinkTest, BottomCropScalesOnlyThePictureRows) {
    struct Case {
        int cropBottom;
        bool darkBottom;
    };
    // Without the crop, 256 rows shrink to 240, so the black rows from 250 on land from about row
    // 234 and row 239 is dark. With 6 rows cropped, the 250 picture rows fill all 240.
    const Case cases[] = {{6, false}, {0, true}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cropBottom);
        const int width = 352;
        const int height = 250;
        std::vector<uint8_t> frame(static_cast<std::size_t>(width) * height * 3 / 2, 128);
        // Ten source rows scale to 9.6 rows with the crop (10 x 240 / 250) and to about 9.4
        // without it, so output rows 0 and 8 lie inside the band in both cases.
        std::memset(frame.data(), 235, static_cast<std::size_t>(width) * 10);  // bright top band
        for (int row = 10; row < height; ++row) {
            std::memset(frame.data() + static_cast<std::size_t>(row) * width, 128, width);
        }
        TheoraEncoderSink sink(25.0);
        sink.setWidth(320);
        sink.setHeight(240);
        sink.setCropBottom(c.cropBottom);
        sink.setBitrate(2000000);
        ASSERT_TRUE(sink.CheckMediaType(MediaType::video(VideoLayout::IYUV, width, height)));
        const std::string path = dir.file("crop.ogg");
        muxToFile(
            {&sink},
            [&] {
                render(sink, frame);
                render(sink, frame);
                sink.EndOfStream();
            },
            path);
        const auto luma = decodeLuma(path);
        ASSERT_EQ(luma.size(), 320u * 240);
        const uint8_t* picture = luma.data();
        EXPECT_GT(rowMean(picture, 320, 0), 200);  // the top band is still at the top
        EXPECT_GT(rowMean(picture, 320, 8), 200);
        EXPECT_NEAR(rowMean(picture, 320, 120), 128, 6);
        if (c.darkBottom) {
            EXPECT_LT(rowMean(picture, 320, 239), 60);
        } else {
            EXPECT_NEAR(rowMean(picture, 320, 239), 128, 6);
        }
    }
}

TEST(TheoraEncoderSinkTest, HeaderCarriesTheFourCommentTags) {
    TheoraEncoderSink sink(22.0);
    sink.setBitrate(256000);
    ASSERT_TRUE(sink.CheckMediaType(MediaType::video(VideoLayout::IYUV, 320, 240)));
    ASSERT_TRUE(sink.start());
    renderFrames(sink, 320, 240, 1);
    const DrainedStream drained = drainPages(sink.getPageSource());
    // The Theora identification, comment and setup headers come first and take one page each here,
    // so packets[1] is the comment header and packets[3] the first encoded frame.
    ASSERT_EQ(drained.headerPages.size(), 3u);
    ASSERT_GE(drained.packets.size(), 4u);
    const auto& comment = drained.packets[1].bytes;
    // The bitrate tag divides by 1024, not 1000: 256000 / 1024 = 250.
    for (const char* tag : {"Width=320", "Height=240", "Video bitrate=250 Kb/s", "Fps=22.0"}) {
        EXPECT_TRUE(contains(comment, tag)) << tag;
    }
    EXPECT_EQ(drained.headerPages[0].serialNumber, 1);
}

// Every frame is one packet lasting one frame; keyframe pages carry the start of a keyframe
// packet, and the stream opens with one.
TEST(TheoraEncoderSinkTest, PacketsLastOneFrameAndStartWithAKeyframe) {
    const int frames = 70;  // past the forced keyframe at frame 64
    TheoraEncoderSink sink(25.0);
    ASSERT_TRUE(sink.CheckMediaType(MediaType::video(VideoLayout::IYUV, 64, 48)));
    ASSERT_TRUE(sink.start());
    renderFrames(sink, 64, 48, frames);
    const DrainedStream drained = drainPages(sink.getPageSource());
    ASSERT_FALSE(drained.aborted);
    ASSERT_EQ(drained.packets.size(), 3u + frames);

    std::set<int32_t> keyframePackets;
    for (int i = 0; i < frames; ++i) {
        // Packets 0 to 2 are the stream headers, so frame i is packet 3 + i.
        ogg_packet packet{};
        packet.packet = const_cast<unsigned char*>(drained.packets[3 + i].bytes.data());
        packet.bytes = static_cast<long>(drained.packets[3 + i].bytes.size());
        if (theora_packet_iskeyframe(&packet) == 1) keyframePackets.insert(i);
    }
    EXPECT_EQ(keyframePackets.count(0), 1u);
    EXPECT_EQ(keyframePackets.count(64), 1u);

    int64_t total = 0;
    for (const PageRecord& page : drained.dataPages) {
        total += page.duration;
        // The check runs one way: a page carries a single keyframe time, so not every keyframe has
        // to appear on a page. Times count in frames because each packet lasts 1.
        if (page.keyframe) {
            EXPECT_EQ(keyframePackets.count(page.keyframeTime), 1u) << page.keyframeTime;
        }
    }
    // A frame charged twice, or left out when the stream ends, would move this sum away from 70.
    EXPECT_EQ(total, frames);
    ASSERT_FALSE(drained.dataPages.empty());
    EXPECT_TRUE(drained.dataPages.front().keyframe);
    EXPECT_EQ(drained.dataPages.front().keyframeTime, 0);
    EXPECT_TRUE(drained.dataPages.back().endOfStream);
    EXPECT_TRUE(drained.packets.back().endOfStream);
}

// Noise at Modem's size and bitrate is far more than 40 kbit/s can carry. The encoder must still
// code every picture (coarsely) instead of dropping frames, which would come out as empty packets
// that repeat the previous picture.
// The graph tells a type the sink does not handle from a configuration that cannot work; only
// the second has a reason for the user.
TEST(TheoraEncoderSinkTest, RefusalsOfTheConfigurationCarryAReason) {
    // The same sink is checked three times, so the last step also proves that an accepted type
    // clears the reason left by the refusal before it.
    TheoraEncoderSink sink(25.0);
    EXPECT_FALSE(sink.CheckMediaType(MediaType::video(VideoLayout::RGB565, 64, 48)));
    EXPECT_EQ(sink.refusalReason(), "");
    // Cropping 48 rows of a 48-row picture leaves none, while the later crop of 8 leaves 40 and is
    // accepted.
    sink.setCropBottom(48);
    EXPECT_FALSE(sink.CheckMediaType(MediaType::video(VideoLayout::IYUV, 64, 48)));
    EXPECT_EQ(sink.refusalReason(),
              "the video cannot be encoded: crop 0 0 0 48 leaves no picture of 64x48");
    sink.setCropBottom(8);
    EXPECT_TRUE(sink.CheckMediaType(MediaType::video(VideoLayout::IYUV, 64, 48)));
    EXPECT_EQ(sink.refusalReason(), "");
}

TEST(TheoraEncoderSinkTest, BitratePressureDropsNoFrame) {
    constexpr int width = 240;
    constexpr int height = 192;
    constexpr int frames = 60;
    TheoraEncoderSink sink(10.0);
    sink.setWidth(width);
    sink.setHeight(height);
    // At 10 frames per second this allows 4000 bits, or 500 bytes, a frame, against 69120 bytes of
    // raw noise.
    sink.setBitrate(40000);
    sink.setFrameRate(10.0);
    ASSERT_TRUE(sink.CheckMediaType(MediaType::video(VideoLayout::IYUV, width, height)));
    ASSERT_TRUE(sink.start());
    uint32_t state = 12345;
    std::vector<uint8_t> frame(static_cast<std::size_t>(width) * height * 3 / 2);
    for (int i = 0; i < frames; ++i) {
        for (uint8_t& byte : frame) {
            // The fixed seed gives the same noise on each run. The arithmetic wraps modulo 2^32,
            // and the top byte is used because the low bits of such a generator repeat after short
            // periods.
            state = state * 1664525u + 1013904223u;
            byte = static_cast<uint8_t>(state >> 24);
        }
        render(sink, frame);
    }
    sink.EndOfStream();
    const DrainedStream drained = drainPages(sink.getPageSource());
    ASSERT_FALSE(drained.aborted);
    ASSERT_EQ(drained.packets.size(), 3u + frames);
    // A dropped frame would still be counted as a packet, so the size check above cannot reveal
    // it; only a packet of zero bytes does.
    for (std::size_t i = 3; i < drained.packets.size(); ++i) {
        EXPECT_FALSE(drained.packets[i].bytes.empty()) << "frame " << i - 3;
    }
}

TEST(TheoraEncoderSinkTest, OneFrameStreamEndsWithThatFrame) {
    TempDir dir;
    // The first picture is also the last, so the deinterlacer has no neighbouring picture to work
    // from, and the single frame must still come out.
    for (bool deinterlace : {false, true}) {
        SCOPED_TRACE(deinterlace);
        TheoraEncoderSink sink(25.0);
        sink.setDeinterlace(deinterlace);
        ASSERT_TRUE(sink.CheckMediaType(MediaType::video(VideoLayout::IYUV, 64, 48)));
        auto probe = encodeAndProbe(sink, 64, 48, 1, dir.file("one.ogg"));
        EXPECT_EQ(probe["nb_read_frames"], "1");
        EXPECT_TRUE(sink.failureReason().empty());
    }
}

// Fields that alternate between dark and bright from one picture to the next comb every
// picture; deinterlacing rebuilds one field from the other, so the comb goes, and every picture
// still comes out once.
TEST(TheoraEncoderSinkTest, DeinterlacingRemovesCombingAndKeepsEveryFrame) {
    const int width = 64;
    const int height = 48;
    const int frames = 6;
    TempDir dir;
    for (bool deinterlace : {false, true}) {
        SCOPED_TRACE(deinterlace);
        TheoraEncoderSink sink(25.0);
        sink.setDeinterlace(deinterlace);
        sink.setBitrate(2000000);
        ASSERT_TRUE(sink.CheckMediaType(MediaType::video(VideoLayout::IYUV, width, height)));
        const std::string path = dir.file("d.ogg");
        // The capture is created before muxing starts, so that it covers what is printed while the
        // frames are rendered.
        DiagnosticsCapture diagnostics;
        muxToFile(
            {&sink},
            [&] {
                for (int i = 0; i < frames; ++i) {
                    std::vector<uint8_t> frame(width * height * 3 / 2, 128);
                    for (int row = 0; row < height; ++row) {
                        // Neighbouring rows differ by 150 levels, and adding i swaps the dark and
                        // bright rows from one picture to the next.
                        std::memset(frame.data() + row * width, (row + i) % 2 ? 200 : 50, width);
                    }
                    render(sink, frame);
                }
                sink.EndOfStream();
            },
            path);
        const std::string printed = diagnostics.text();
        EXPECT_EQ(printed.find("DEINTERLACE FAILED"), std::string::npos);
        EXPECT_EQ(sink.getEncodedFrameCount(), static_cast<uint32_t>(frames));
        const auto luma = decodeLuma(path);
        ASSERT_EQ(luma.size(), static_cast<std::size_t>(frames) * width * height);
        for (int i = 0; i < frames; ++i) {
            const uint8_t* picture = luma.data() + static_cast<std::size_t>(i) * width * height;
            double comb = 0.0;
            // Rows 8 to 39 are each compared with the row below, 32 pairs in all, which keeps the
            // top and bottom edges out. The average is near 150 for a combed picture, so the limit
            // of 100 leaves room for coding loss, and 30 is far below it.
            for (int row = 8; row < 40; ++row) {
                comb += std::abs(rowMean(picture, width, row) - rowMean(picture, width, row + 1));
            }
            comb /= 32;
            if (deinterlace) {
                EXPECT_LT(comb, 30.0) << "picture " << i;
            } else {
                EXPECT_GT(comb, 100.0) << "picture " << i;
            }
        }
    }
}

// A frame the converter refuses is skipped, and the frame-rate thinning does not count it: the
// next frame takes its place.
TEST(TheoraEncoderSinkTest, RefusedFramesAreSkippedAndNotCounted) {
    struct Case {
        double target;
        std::vector<bool> whole;  // false: a short sample the converter refuses
        int encoded;
    };
    // In the second case frame 1 is encoded, frame 2 is due but refused, and frame 3 replaces it,
    // giving 2. Had the refused frame been counted, frame 3 would not be due and the result would
    // be 1.
    const Case cases[] = {
        {0.0, {true, false, true, true}, 3},
        {12.5, {true, false, true}, 2},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        TheoraEncoderSink sink(25.0);
        sink.setFrameRate(c.target);
        ASSERT_TRUE(sink.CheckMediaType(MediaType::video(VideoLayout::IYUV, 64, 48)));
        const std::string path = dir.file("skip.ogg");
        muxToFile(
            {&sink},
            [&] {
                for (std::size_t i = 0; i < c.whole.size(); ++i) {
                    auto frame = movingFrame(64, 48, static_cast<int>(i));
                    // Half of 4608 bytes is 2304, less than the 3072 that the luma plane alone
                    // needs.
                    if (!c.whole[i]) frame.resize(frame.size() / 2);
                    render(sink, frame);
                }
                sink.EndOfStream();
            },
            path);
        EXPECT_EQ(sink.getEncodedFrameCount(), static_cast<uint32_t>(c.encoded));
        EXPECT_EQ(probeStream(path, "v")["nb_read_frames"], std::to_string(c.encoded));
    }
}

// Without a single encoded frame the stream cannot be finished: the sink fails with a reason
// and releases a muxer waiting for its pages, and the process goes on.
TEST(TheoraEncoderSinkTest, EndOfStreamWithoutFramesFails) {
    struct Case {
        std::string name;
        int width;
        int frames;
    };
    // Width 65 passes CheckMediaType, yet its frames are refused one by one, so both cases reach
    // EndOfStream with nothing encoded.
    const Case cases[] = {{"no frame delivered", 64, 0}, {"every frame refused", 65, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TheoraEncoderSink sink(25.0);
        ASSERT_TRUE(sink.CheckMediaType(MediaType::video(VideoLayout::IYUV, c.width, 48)));
        ASSERT_TRUE(sink.start());
        DiagnosticsCapture diagnostics;
        for (int i = 0; i < c.frames; ++i) render(sink, movingFrame(c.width, 48, i));
        sink.EndOfStream();
        const std::string printed = diagnostics.text();
        EXPECT_EQ(sink.failureReason(), "no video frame could be decoded");
        EXPECT_NE(printed.find("ERRORE : Ultimo frame non trovato!"), std::string::npos);
        // Popping an empty queue waits until the writer is aborted, so this line would hang if the
        // failing sink did not release its consumer.
        EXPECT_EQ(sink.getPageSource().dataPages().pop(), nullptr);
    }
}

TEST(TheoraEncoderSinkTest, EncoderRefusalFailsTheStart) {
    // CheckMediaType still accepts the type with a rate of 0; the refusal comes from start().
    TheoraEncoderSink sink(0.0);  // the probe found no frame rate
    ASSERT_TRUE(sink.CheckMediaType(MediaType::video(VideoLayout::IYUV, 64, 48)));
    DiagnosticsCapture diagnostics;
    EXPECT_FALSE(sink.start());
    const std::string printed = diagnostics.text();
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // prefix and leaves the rest of the message open.
    EXPECT_EQ(sink.failureReason().rfind("the video encoder refused 64x48", 0), 0u)
        << sink.failureReason();
    EXPECT_NE(printed.find(sink.failureReason()), std::string::npos);
    EXPECT_EQ(sink.getPageSource().dataPages().pop(), nullptr);
    // Frames and the end of stream after the refusal change nothing.
    render(sink, movingFrame(64, 48, 0));
    sink.EndOfStream();
    EXPECT_EQ(sink.getEncodedFrameCount(), 0u);
}

}  // namespace
