#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <limits>
#include <vector>

#include "source/MediaFile.h"
#include "source/StreamDecoder.h"
#include "tests/support/SourceClips.h"

namespace {

using namespace std::chrono_literals;

constexpr std::size_t manyPackets = 100000;
constexpr std::size_t manyBytes = std::numeric_limits<std::size_t>::max();

// The packets of a clip's first stream of a kind, in file order.
std::vector<PacketPtr> packetsOf(MediaFile& file, int stream) {
    std::vector<PacketPtr> packets;
    PacketPtr packet(av_packet_alloc());
    while (av_read_frame(file.context(), packet.get()) >= 0) {
        if (packet->stream_index == stream) {
            packets.emplace_back(av_packet_alloc());
            av_packet_move_ref(packets.back().get(), packet.get());
        }
        av_packet_unref(packet.get());
    }
    return packets;
}

struct Decoding {
    Decoding(const std::string& path, MajorType kind) : file(path) {
        stream = file.firstStream(kind);
        decoder = std::make_unique<StreamDecoder>(file.openDecoder(stream), manyPackets, manyBytes);
        packets = packetsOf(file, stream);
    }
    // Queues the packets, the one at `broken` with its bytes garbled, and the end.
    void queueAll(std::size_t broken = SIZE_MAX) {
        for (std::size_t i = 0; i < packets.size(); ++i) {
            if (i == broken) {
                for (int b = 0; b < packets[i]->size; ++b) packets[i]->data[b] ^= 0x5a;
            }
            decoder->packets().push(std::move(packets[i]));
        }
        decoder->packets().close();
    }

    MediaFile file;
    int stream = -1;
    std::unique_ptr<StreamDecoder> decoder;
    std::vector<PacketPtr> packets;
};

// Every picture of two seconds at 25 frames/s comes out, also those the decoder still holds
// when the packets end; a packet the decoder cannot make sense of is skipped, and the rest
// decodes.
TEST(StreamDecoder, DecodesEveryFrameAndSkipsWhatItCannotDecode) {
    const struct {
        const char* name;
        std::string clip;
        MajorType kind;
        std::size_t broken;
        int minimum, maximum;
    } cases[] = {
        {"video", clips::mp4(), MajorType::Video, SIZE_MAX, 50, 50},
        {"video, one packet garbled", clips::avi(), MajorType::Video, 20, 48, 50},
        {"sound, one packet garbled", clips::avi(), MajorType::Audio, 20, 70, 78},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Decoding decoding(c.clip, c.kind);
        decoding.queueAll(c.broken);
        int frames = 0;
        decoding.decoder->decode([&](AVFrame&) {
            ++frames;
            return true;
        });
        EXPECT_GE(frames, c.minimum);
        EXPECT_LE(frames, c.maximum);
    }
}

TEST(StreamDecoder, EndsWhenTheHandlerSaysSoOrTheQueueIsShutDown) {
    Decoding told(clips::avi(), MajorType::Video);
    told.queueAll();
    int frames = 0;
    told.decoder->decode([&](AVFrame&) { return ++frames < 5; });
    EXPECT_EQ(frames, 5);

    // Waiting for packets that do not come; the graph's stop shuts the queue down.
    Decoding waiting(clips::avi(), MajorType::Video);
    auto decoded = std::async(std::launch::async,
                              [&] { waiting.decoder->decode([](AVFrame&) { return true; }); });
    EXPECT_EQ(decoded.wait_for(30ms), std::future_status::timeout);
    waiting.decoder->stop();
    EXPECT_EQ(decoded.wait_for(20s), std::future_status::ready);
}

}  // namespace
