// A profile's video encoded as chunks and joined into one stream: whatever the boundary, the
// joined stream is one Theora stream with the headers, keyframes and frame numbers a single pass
// gives, which an independent decoder reads whole; and a stop at any moment wakes whoever waits.

#include <gtest/gtest.h>
#include <theora/theora.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "encode/ChunkScheduler.h"
#include "encode/ChunkedTheoraEncoder.h"
#include "encode/OggPacketWriter.h"
#include "encode/TheoraCodec.h"
#include "encode/TheoraEncoderSink.h"
#include "tests/encode/EncodedOutput.h"
#include "tests/support/TempDir.h"
#include "tests/support/TheoraTimeline.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;

constexpr auto hangLimit = 30s;
// Keyframes every 8 frames, so that small clips have many chunks.
constexpr int kInterval = 8;
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// An IYUV picture whose gradient moves from one to the next, so every one costs some bits, and
// no scene cut asks the encoder for a keyframe of its own.
std::vector<uint8_t> picture(int index) {
    std::vector<uint8_t> frame(static_cast<std::size_t>(kWidth) * kHeight * 3 / 2, 128);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            frame[static_cast<std::size_t>(y) * kWidth + x] =
                static_cast<uint8_t>((x * 3 + y + index * 7) & 0xFF);
        }
    }
    return frame;
}

void render(TheoraEncoderSink& sink, int index) {
    const std::vector<uint8_t> frame = picture(index);
    MediaSample sample;
    sample.data = frame.data();
    sample.size = static_cast<int64_t>(frame.size());
    sample.actualLength = sample.size;
    sink.DoRenderSample(sample);
}

// threads 0: one pass, no chunks.
void configure(TheoraEncoderSink& sink, int threads, int intervalsPerChunk) {
    sink.setKeyframeFrequencyForce(kInterval);
    sink.setBitrate(300000);
    if (threads > 0) {
        sink.setChunkScheduler(std::make_shared<ChunkScheduler>(threads), intervalsPerChunk);
    }
    ASSERT_TRUE(sink.CheckMediaType(MediaType::video(VideoLayout::IYUV, kWidth, kHeight)));
}

// Encodes frames pictures into an Ogg file at path.
void encode(const std::string& path, int frames, int threads, int intervalsPerChunk = 1) {
    TheoraEncoderSink sink(25.0);
    configure(sink, threads, intervalsPerChunk);
    muxToFile(
        {&sink},
        [&] {
            for (int i = 0; i < frames; ++i) render(sink, i);
            sink.EndOfStream();
        },
        path);
    EXPECT_EQ(sink.failureReason(), "");
}

TEST(ChunkedVideo, JoinsAtEveryKindOfBoundaryIntoTheStreamOfOnePass) {
    struct Case {
        const char* name;
        int frames;
        int intervalsPerChunk;
        int threads;
    };
    const Case cases[] = {
        {"shorter than one chunk", 5, 1, 2},
        {"exactly one chunk", kInterval, 1, 2},
        {"a last chunk of one frame", 2 * kInterval + 1, 1, 2},
        {"a length that is no multiple of the chunk", 5 * kInterval + 3, 1, 3},
        {"a whole number of chunks", 4 * kInterval, 1, 2},
        {"chunks of two keyframe intervals", 5 * kInterval + 5, 2, 2},
        {"one worker for every chunk", 3 * kInterval + 2, 1, 1},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string onePass = dir.file("one-pass.ogg");
        const std::string chunked = dir.file("chunked.ogg");
        const std::string oneWorker = dir.file("one-worker.ogg");
        encode(onePass, c.frames, 0);
        encode(chunked, c.frames, c.threads, c.intervalsPerChunk);
        encode(oneWorker, c.frames, 1, c.intervalsPerChunk);

        const TheoraTimeline reference = TheoraTimeline::of(onePass);
        const TheoraTimeline joined = TheoraTimeline::of(chunked);
        ASSERT_TRUE(reference.valid);
        ASSERT_TRUE(joined.valid);
        // One set of headers, the stream's own.
        EXPECT_EQ(joined.headers, reference.headers);
        ASSERT_EQ(joined.packets.size(), static_cast<std::size_t>(c.frames));
        // Keyframes where one pass puts them: every chunk starts on one of them.
        EXPECT_EQ(joined.keyframes(), reference.keyframes());
        for (int i = 0; i < c.frames; i += kInterval * c.intervalsPerChunk) {
            EXPECT_TRUE(joined.packets[static_cast<std::size_t>(i)].keyframe) << "frame " << i;
        }
        // Frame numbers go on across the joins, and only the very last packet ends the stream.
        int numbered = 0;
        for (std::size_t i = 0; i < joined.packets.size(); ++i) {
            const TheoraTimeline::Packet& packet = joined.packets[i];
            if (packet.frame >= 0) {
                EXPECT_EQ(packet.frame, static_cast<int64_t>(i)) << "packet " << i;
                ++numbered;
            }
            EXPECT_EQ(packet.endOfStream, i + 1 == joined.packets.size()) << "packet " << i;
        }
        EXPECT_GT(numbered, 0);
        // An independent decoder reads every frame.
        EXPECT_EQ(probeStream(chunked, "v")["nb_read_frames"], std::to_string(c.frames));
        // The output does not depend on how many workers made it.
        EXPECT_EQ(readFile(oneWorker), readFile(chunked));
    }
}

// The feeding thread and a muxer waiting for pages are both woken by the graph's stop, whatever
// the chunks are doing at that moment.
TEST(ChunkedVideo, AStopAtAnyMomentWakesTheMuxerAndEndsCleanly) {
    struct Case {
        const char* name;
        int framesBeforeStop;
        bool endOfStream;  // the stream ended before the stop, its last chunks still joining
    };
    const Case cases[] = {
        {"before the first chunk closes", 3, false},
        {"while chunks are encoded and joined", 5 * kInterval, false},
        {"while the last chunks are joined", 6 * kInterval + 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sink = std::make_unique<TheoraEncoderSink>(25.0);
        configure(*sink, 2, 1);
        ASSERT_TRUE(sink->start());
        auto drained =
            std::async(std::launch::async, [&] { return drainPages(sink->getPageSource()); });
        auto fed = std::async(std::launch::async, [&] {
            for (int i = 0; i < c.framesBeforeStop; ++i) render(*sink, i);
            if (c.endOfStream) sink->EndOfStream();
            sink->interrupt();
        });
        ASSERT_EQ(fed.wait_for(hangLimit), std::future_status::ready);
        ASSERT_EQ(drained.wait_for(hangLimit), std::future_status::ready);
        const DrainedStream stream = drained.get();
        // Either the whole stream was joined before the stop came, or the muxer learns that it
        // will never be whole.
        if (!stream.aborted) {
            EXPECT_TRUE(c.endOfStream);
            EXPECT_TRUE(stream.packets.back().endOfStream);
        }
        auto destroyed = std::async(std::launch::async, [&] { sink.reset(); });
        ASSERT_EQ(destroyed.wait_for(hangLimit), std::future_status::ready);
    }
}

// A front waiting for room in the job's picture budget is woken by the stop as well.
TEST(ChunkedVideo, AStopWakesAFrontWaitingForRoom) {
    auto scheduler = std::make_shared<ChunkScheduler>(1);
    TheoraEncoderSink sink(25.0);
    sink.setKeyframeFrequencyForce(kInterval);
    sink.setChunkScheduler(scheduler, 1);
    ASSERT_TRUE(sink.CheckMediaType(MediaType::video(VideoLayout::IYUV, kWidth, kHeight)));
    ASSERT_TRUE(sink.start());
    // Someone else holds the whole budget.
    ChunkScheduler::Reservation everything =
        scheduler->reserve(scheduler->budget(), std::atomic<bool>(false));
    std::atomic<bool> returned{false};
    auto fed = std::async(std::launch::async, [&] {
        render(sink, 0);
        returned = true;
    });
    EXPECT_FALSE(returned);
    sink.interrupt();
    ASSERT_EQ(fed.wait_for(hangLimit), std::future_status::ready);
    EXPECT_EQ(scheduler->reserved(), scheduler->budget()) << "the stopped front took no room";
}

// The packets of one chunk's encoder go into the stream only when it made the stream's headers:
// an encoder with other settings codes its pictures against other tables.
TEST(ChunkedVideo, AChunkWithOtherHeadersIsRefusedAndFailsTheStream) {
    theora_info info;
    theora_info_init(&info);
    info.width = info.frame_width = kWidth;
    info.height = info.frame_height = kHeight;
    info.fps_numerator = 25000;
    info.fps_denominator = 1000;
    info.keyframe_auto_p = 1;
    info.keyframe_frequency = info.keyframe_frequency_force = kInterval;
    info.target_bitrate = 300000;
    info.pixelformat = OC_PF_420;

    // The stream's headers come from an encoder with another bitrate.
    theora_info other = info;
    other.target_bitrate = 100000;
    TheoraCodec stream;
    ASSERT_TRUE(stream.open(other));
    std::vector<uint8_t> identification;
    std::vector<uint8_t> setup;
    ASSERT_TRUE(stream.identificationHeader([&](ogg_packet& packet) {
        identification.assign(packet.packet, packet.packet + packet.bytes);
    }));
    ASSERT_TRUE(stream.setupHeader(
        [&](ogg_packet& packet) { setup.assign(packet.packet, packet.packet + packet.bytes); }));

    OggPacketWriter writer(1);
    std::atomic<int> failures{0};
    std::string reason;
    {
        ChunkedTheoraEncoder chunks(std::make_shared<ChunkScheduler>(2), info, identification,
                                    setup, kInterval, writer, [&](const std::string& why) {
                                        reason = why;
                                        ++failures;
                                    });
        for (int i = 0; i < 3; ++i) {
            std::vector<uint8_t> frame = picture(i);
            yuv_buffer input;
            input.y_width = kWidth;
            input.y_height = kHeight;
            input.y_stride = kWidth;
            input.uv_width = kWidth / 2;
            input.uv_height = kHeight / 2;
            input.uv_stride = kWidth / 2;
            input.y = frame.data();
            input.u = input.y + kWidth * kHeight;
            input.v = input.u + kWidth * kHeight / 4;
            ASSERT_TRUE(chunks.add(input));
        }
        chunks.finish();
        ASSERT_TRUE(WAIT_UNTIL(failures > 0));
        EXPECT_FALSE(chunks.complete());
    }
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(reason,
              "the video chunk from frame 0 was encoded with other stream headers and "
              "cannot be joined");
    EXPECT_TRUE(writer.dataPages().empty()) << "nothing of the refused chunk was written";
    theora_info_clear(&info);
}

}  // namespace
