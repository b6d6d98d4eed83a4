/*
 * Feeds hand-made 16-bit stereo frames to an AudioFeed and checks which bytes come out and in what
 * order. decodedSound builds each frame, and the feed's callback turns each delivery into a Chunk
 * of its length and first value, which is compared with a table. Each arrival carries its own
 * number as its value, so sound, order and inserted silence can be told apart. A second test lets
 * the callback refuse and expects arrive to return false.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "source/AudioFeed.h"

namespace {

constexpr int32_t rate = 8000;

// Decoded 16-bit stereo sound at `sample` (time base 1/8000): count sample frames of value.
FramePtr decodedSound(int64_t sample, int count, int16_t value) {
    // Format, channel layout and sample count must be set before av_frame_get_buffer, which sizes
    // the buffer from them.
    FramePtr frame(av_frame_alloc());
    frame->format = AV_SAMPLE_FMT_S16;
    frame->sample_rate = rate;
    av_channel_layout_default(&frame->ch_layout, 2);
    frame->nb_samples = count;
    av_frame_get_buffer(frame.get(), 0);
    auto* samples = reinterpret_cast<int16_t*>(frame->data[0]);
    for (int i = 0; i < 2 * count; ++i) samples[i] = value;
    frame->best_effort_timestamp = sample;
    return frame;
}

struct Chunk {
    int64_t frames;
    int16_t value;
    bool operator==(const Chunk& other) const {
        return frames == other.frames && value == other.value;
    }
};

std::ostream& operator<<(std::ostream& out, const Chunk& c) {
    return out << c.frames << "x" << c.value;
}

// Chunks of sound arriving at the given sample positions become deliveries of interleaved
// stereo: the sound itself, silence in gaps (in pieces of at most 8192 sample frames), and
// nothing past the range end.
TEST(AudioFeed, PlacesTheSoundOnTheRangesSampleGrid) {
    struct Arrival {
        int64_t sample;
        int count;
    };
    const struct {
        const char* name;
        double length;
        std::vector<Arrival> arrivals;
        std::vector<Chunk> expected;
        // Arrivals for which arrive returned true. A length of 0.15 s is 1200 sample frames at
        // 8000 a second: the second arrival still delivers its first 400, but its call returns
        // false, so only 1 counts.
        std::size_t arrivalsTaken;
    } cases[] = {
        {"continuous", StreamTiming::noEnd, {{0, 800}, {800, 800}}, {{800, 1}, {800, 2}}, 2},
        {"a two second gap",
         StreamTiming::noEnd,
         {{0, 800}, {16800, 800}},
         {{800, 1}, {8192, 0}, {7808, 0}, {800, 2}},
         2},
        {"range end", 0.15, {{0, 800}, {800, 800}, {1600, 800}}, {{800, 1}, {400, 2}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Chunk> delivered;
        StreamTiming timing;
        timing.timeBase = 1.0 / rate;
        timing.length = c.length;
        AudioFeed feed(rate, timing, [&](const Delivery& d) {
            // Two channels of two bytes make 4 bytes per sample frame, so a delivery must not
            // split one.
            EXPECT_EQ(d.size % 4, 0);
            int16_t first;
            std::memcpy(&first, d.bytes->data(), sizeof first);
            delivered.push_back({d.size / 4, first});
            return true;
        });
        std::size_t taken = 0;
        for (std::size_t i = 0; i < c.arrivals.size(); ++i) {
            FramePtr frame = decodedSound(c.arrivals[i].sample, c.arrivals[i].count,
                                          static_cast<int16_t>(i + 1));
            if (!feed.arrive(*frame)) break;
            ++taken;
        }
        EXPECT_EQ(taken, c.arrivalsTaken);
        feed.finish();
        EXPECT_EQ(delivered, c.expected);
    }
}

TEST(AudioFeed, ARefusedDeliveryEndsTheStream) {
    AudioFeed feed(rate, StreamTiming{1.0 / rate, 0.0, StreamTiming::noEnd},
                   [](const Delivery&) { return false; });
    EXPECT_FALSE(feed.arrive(*decodedSound(0, 800, 1)));
}

}  // namespace
