#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "source/VideoFeed.h"

namespace {

constexpr int32_t width = 64;
constexpr int32_t height = 48;
constexpr int64_t pictureBytes = width * height * 3 / 2;

// A decoded planar picture at `milliseconds` (time base 1/1000), lasting 0.1 s, whose luma is
// value all over.
FramePtr decodedFrame(int64_t milliseconds, uint8_t value) {
    FramePtr frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    av_frame_get_buffer(frame.get(), 0);
    for (int row = 0; row < height; ++row) {
        std::memset(frame->data[0] + row * frame->linesize[0], value, width);
    }
    for (int plane = 1; plane < 3; ++plane) {
        for (int row = 0; row < height / 2; ++row) {
            std::memset(frame->data[plane] + row * frame->linesize[plane], 128, width / 2);
        }
    }
    frame->best_effort_timestamp = milliseconds;
    frame->pkt_duration = 100;
    return frame;
}

struct Delivered {
    int luma;
    int64_t copies;
    const std::vector<uint8_t>* bytes;
};

// At 10 frames/s the frames arriving at the given times become deliveries: a picture and how
// many slots it fills. Luma 10 × n marks the n-th frame.
TEST(VideoFeed, PacesPicturesIntoSlotsAndPacksEachOnce) {
    const struct {
        const char* name;
        double length;  // of the range, seconds
        std::vector<int64_t> arrivals;
        std::vector<std::pair<int, int64_t>> expected;  // luma, copies
        std::size_t arrivalsTaken;                      // before arrive() said the stream ends
    } cases[] = {
        {"steady", StreamTiming::noEnd, {0, 100, 200}, {{0, 1}, {10, 1}, {20, 1}}, 3},
        // A picture that lasts four slots is delivered once, to be shown four times.
        {"a hole", StreamTiming::noEnd, {0, 100, 500}, {{0, 1}, {10, 4}, {20, 1}}, 3},
        // The first picture also fills the slots before it.
        {"late start", StreamTiming::noEnd, {300, 400}, {{0, 3}, {0, 1}, {10, 1}}, 2},
        {"range end", 0.25, {0, 100, 200, 300}, {{0, 1}, {10, 1}, {20, 1}}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Delivered> delivered;
        StreamTiming timing;
        timing.timeBase = 0.001;
        timing.length = c.length;
        VideoFeed feed(MediaType::video(VideoLayout::IYUV, width, height), width, height, 10.0,
                       timing, [&](const Delivery& d) {
                           EXPECT_EQ(d.size, pictureBytes);
                           delivered.push_back({(*d.bytes)[0], d.copies, d.bytes.get()});
                           return true;
                       });
        std::size_t taken = 0;
        for (std::size_t i = 0; i < c.arrivals.size(); ++i) {
            FramePtr frame = decodedFrame(c.arrivals[i], static_cast<uint8_t>(10 * i));
            if (!feed.arrive(*frame)) break;
            ++taken;
        }
        EXPECT_EQ(taken, c.arrivalsTaken);
        feed.finish();
        std::vector<std::pair<int, int64_t>> got;
        for (const Delivered& d : delivered) got.emplace_back(d.luma, d.copies);
        EXPECT_EQ(got, c.expected);
        // Repeating the picture packed last costs no second conversion.
        if (std::string(c.name) == "late start") {
            EXPECT_EQ(delivered[0].bytes, delivered[1].bytes);
        }
    }
}

TEST(VideoFeed, ARefusedDeliveryEndsTheStream) {
    int deliveries = 0;
    VideoFeed feed(MediaType::video(VideoLayout::IYUV, width, height), width, height, 10.0,
                   StreamTiming{0.001, 0.0, StreamTiming::noEnd}, [&](const Delivery&) {
                       ++deliveries;
                       return false;
                   });
    EXPECT_TRUE(feed.arrive(*decodedFrame(0, 0)));
    EXPECT_FALSE(feed.arrive(*decodedFrame(100, 10)));
    EXPECT_EQ(deliveries, 1);
}

}  // namespace
