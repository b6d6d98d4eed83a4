/*
 * Runs a Demuxer over test clips and checks which packets land in the queues, where reading starts
 * after a seek, and what makes it end. Streams are routed to queues first, then run() reads on the
 * calling thread, and the queues are drained once it has returned. The last case instead needs a
 * second thread, because there run() is meant to be held up. The expected packet counts come from
 * a separate reading of the same clip straight through libavformat.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <vector>

#include "source/Demuxer.h"
#include "source/MediaFile.h"
#include "tests/support/SourceClips.h"

namespace {

using namespace std::chrono_literals;

// Room enough that run() is not held up, since the tests take packets out only after it has
// returned.
constexpr std::size_t manyPackets = 100000;
constexpr std::size_t manyBytes = std::numeric_limits<std::size_t>::max();

// The ramp clip's pictures read into a queue of the given room.
struct PictureReading {
    explicit PictureReading(bool stopped = false, std::size_t room = manyPackets)
        : file(clips::ramp()), stop(stopped), demuxer(file, stop), packets(room, manyBytes) {
        demuxer.route(file.firstStream(MajorType::Video), packets);
    }

    // Members are built in this order: demuxer is given file and stop, so both must come before
    // it.
    MediaFile file;
    std::atomic<bool> stop;
    Demuxer demuxer;
    PacketQueue packets;
};

// Everything a queue held, up to its end.
std::vector<PacketPtr> drain(PacketQueue& queue) {
    std::vector<PacketPtr> packets;
    PacketPtr packet;
    while (queue.pop(packet) == PacketQueue::Result::Item) packets.push_back(std::move(packet));
    return packets;
}

// Opens the clip a second time, so the read position of the file under test stays where it is.
int packetsInFile(const std::string& path, int stream) {
    MediaFile file(path);
    PacketPtr packet(av_packet_alloc());
    int count = 0;
    while (av_read_frame(file.context(), packet.get()) >= 0) {
        if (packet->stream_index == stream) ++count;
        // The packet is reused, so its data must be released before the next read overwrites it.
        av_packet_unref(packet.get());
    }
    return count;
}

TEST(Demuxer, HandsEachRoutedStreamItsPacketsInOrderAndClosesTheQueues) {
    const std::string path = clips::avi();
    for (bool routeVideo : {true, false}) {
        SCOPED_TRACE(routeVideo ? "both streams" : "the sound alone");
        MediaFile file(path);
        const int video = file.firstStream(MajorType::Video);
        const int audio = file.firstStream(MajorType::Audio);
        std::atomic<bool> stop{false};
        Demuxer demuxer(file, stop);
        PacketQueue videoPackets(manyPackets, manyBytes);
        PacketQueue audioPackets(manyPackets, manyBytes);
        if (routeVideo) demuxer.route(video, videoPackets);
        demuxer.route(audio, audioPackets);
        demuxer.run();

        const std::vector<PacketPtr> sound = drain(audioPackets);
        EXPECT_EQ(static_cast<int>(sound.size()), packetsInFile(path, audio));
        for (std::size_t i = 0; i < sound.size(); ++i) {
            ASSERT_EQ(sound[i]->stream_index, audio);
            if (i > 0) {
                // Strictly rising decoding times rule out both a swapped and a repeated packet.
                ASSERT_GT(sound[i]->dts, sound[i - 1]->dts);
            }
        }
        if (routeVideo) {
            const std::vector<PacketPtr> pictures = drain(videoPackets);
            EXPECT_EQ(static_cast<int>(pictures.size()), packetsInFile(path, video));
            for (const PacketPtr& packet : pictures) ASSERT_EQ(packet->stream_index, video);
        }
    }
}

// The ramp clip has a keyframe every 1.5 s.
TEST(Demuxer, StartsAtTheKeyframeBeforeTheSeekTime) {
    PictureReading reading;
    // Seek times are on the file's own clock, which need not start at zero, so the origin is added
    // here and taken off again below.
    reading.demuxer.seek(reading.file.originSeconds() + 2.0);
    reading.demuxer.run();
    const std::vector<PacketPtr> pictures = drain(reading.packets);
    ASSERT_FALSE(pictures.empty());
    const int video = reading.file.firstStream(MajorType::Video);
    const double timeBase = av_q2d(reading.file.context()->streams[video]->time_base);
    EXPECT_NEAR(pictures.front()->pts * timeBase - reading.file.originSeconds(), 1.5, 0.01);
    EXPECT_TRUE(pictures.front()->flags & AV_PKT_FLAG_KEY);
    // The clip has 60 frames at 10 frames/s; starting at 1.5 s leaves out the first 15, and 60 -
    // 15 = 45.
    EXPECT_EQ(pictures.size(), 45u);
}

// Reading ends without going through the rest of the file once no stream wants more packets,
// at the stop, or when a full queue that holds it up is shut down.
TEST(Demuxer, EndsOnceNoStreamWantsMoreOrAtTheStop) {
    {
        SCOPED_TRACE("nobody wants more");
        PictureReading reading;
        reading.packets.shutdown();
        reading.demuxer.run();
        AVIOContext* io = reading.file.context()->pb;
        EXPECT_LT(avio_tell(io), avio_size(io) / 2);
    }
    {
        SCOPED_TRACE("stopped before it starts");
        PictureReading reading(true);
        reading.demuxer.run();
        EXPECT_TRUE(drain(reading.packets).empty());
        PacketPtr packet;
        // Asked again, the queue must say End itself; drain() would stop at whatever result is not
        // Item.
        EXPECT_EQ(reading.packets.pop(packet), PacketQueue::Result::End);
    }
    {
        SCOPED_TRACE("held up by a full queue");
        PictureReading reading(false, 2);
        // The future's destructor waits for the thread, and it runs before reading is destroyed,
        // so the references stay valid.
        auto running = std::async(std::launch::async, [&] { reading.demuxer.run(); });
        EXPECT_EQ(running.wait_for(30ms), std::future_status::timeout);
        // Set before the shutdown, so that a reader released by it already finds the stop.
        reading.stop = true;
        reading.packets.shutdown();
        EXPECT_EQ(running.wait_for(20s), std::future_status::ready);
    }
}

}  // namespace
