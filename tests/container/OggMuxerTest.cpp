#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "container/EncodedStream.h"
#include "container/OggMuxer.h"
#include "container/PageQueue.h"
#include "container/PageSource.h"
#include "encode/OggPacketWriter.h"
#include "tests/support/MemoryOutputStream.h"

namespace {

constexpr int32_t kAudio = 0;
constexpr int32_t kVideo = 1;

struct PageFixture {
    std::string tag;
    int32_t duration = 0;
    bool endOfStream = false;
    bool keyframe = false;
    int32_t keyframeTime = 0;
};

// A sink as the muxer sees it, with hand-made pages: each page is written as "<tag:" (its header
// bytes) and "...>" (its body), so the body text shows which page landed where.
class FakeTrack : public EncodedStream, public PageSource {
public:
    FakeTrack(int32_t serialNumber, int32_t numerator, int32_t denominator, int headerPages = 0)
        : serialNumber_(serialNumber), numerator_(numerator), denominator_(denominator) {
        for (int i = 0; i < headerPages; ++i) {
            headerPages_.push_back(makePage({prefix() + std::to_string(i)}));
        }
    }

    // Like a real sink, the time scale is known only once the encoder exists.
    bool start() override {
        ++startCalls;
        if (!startSucceeds) return false;
        startedNumerator_ = numerator_;
        startedDenominator_ = denominator_;
        return true;
    }
    int32_t getTimeScaleNumerator() const override { return startedNumerator_; }
    int32_t getTimeScaleDenominator() const override { return startedDenominator_; }
    PageSource& getPageSource() override { return *this; }
    std::string failureReason() const override { return {}; }

    int getHeaderPageCount() const override { return static_cast<int>(headerPages_.size()); }
    const PageRecord& getHeaderPage(int index) const override { return *headerPages_.at(index); }
    std::unique_ptr<PageRecord> takePage() override {
        ++takeCalls;
        return queue_.pop();
    }

    void queue(const PageFixture& fixture) { queue_.push(makePage(fixture)); }
    void abort() { queue_.close(); }

    bool startSucceeds = true;
    int startCalls = 0;
    std::atomic<int> takeCalls{0};

private:
    std::string prefix() const { return serialNumber_ == kAudio ? "a" : "v"; }
    std::unique_ptr<PageRecord> makePage(const PageFixture& fixture) const {
        auto page = std::make_unique<PageRecord>();
        const std::string head = "<" + fixture.tag + ":";
        const std::string body = std::string(fixture.tag.size() + 3, '.') + ">";
        page->header.assign(head.begin(), head.end());
        page->body.assign(body.begin(), body.end());
        page->duration = fixture.duration;
        page->endOfStream = fixture.endOfStream;
        page->keyframe = fixture.keyframe;
        page->keyframeTime = fixture.keyframeTime;
        page->serialNumber = serialNumber_;
        return page;
    }

    int32_t serialNumber_;
    int32_t numerator_;
    int32_t denominator_;
    int32_t startedNumerator_ = 0;
    int32_t startedDenominator_ = 0;
    std::vector<std::unique_ptr<PageRecord>> headerPages_;
    PageQueue queue_;
};

std::string textOf(const MemoryOutputStream& out) {
    return std::string(out.bytes().begin(), out.bytes().end());
}

// The tags of the pages in the order they were written.
std::vector<std::string> pageOrder(const MemoryOutputStream& out) {
    const std::string text = textOf(out);
    // Each fake page reads "<tag:...>".
    std::vector<std::string> tags;
    for (std::size_t open = text.find('<'); open != std::string::npos;
         open = text.find('<', open + 1)) {
        const std::size_t colon = text.find(':', open);
        const std::size_t close = text.find('>', open);
        if (colon == std::string::npos || close == std::string::npos || colon > close) continue;
        if (text.find_first_not_of('.', colon + 1) != close) continue;
        tags.push_back(text.substr(open + 1, colon - open - 1));
    }
    return tags;
}

std::vector<int32_t> serialsOf(const std::vector<SeekEntry>& entries) {
    std::vector<int32_t> serials;
    for (const SeekEntry& e : entries) serials.push_back(e.serialNumber);
    return serials;
}

// Time scales the sinks give: samples at 44100 Hz, frames at 25 fps.
constexpr int32_t kAudioNum = 1000, kAudioDen = 44100;
constexpr int32_t kVideoNum = 1000000, kVideoDen = 25000;

struct TrackPages {
    int32_t numerator, denominator;
    std::vector<int32_t> durations;  // the last page ends the stream

    void queueInto(FakeTrack& track, const char* prefix) const {
        for (std::size_t i = 0; i < durations.size(); ++i) {
            track.queue({prefix + std::to_string(i), durations[i], i + 1 == durations.size()});
        }
        // A muxer that wanted a page past the end would report an abort instead of hanging.
        track.abort();
    }
};

TEST(OggMuxerTest, InterleavesByPlayingTime) {
    struct Case {
        const char* name;
        TrackPages audio, video;
        std::vector<std::string> expectedOrder;
        std::vector<int64_t> expectedTimes;
    };
    const Case cases[] = {
        {"one second of each: audio wins the tie",
         {kAudioNum, kAudioDen, {44100, 44100}},
         {kVideoNum, kVideoDen, {25, 25}},
         {"a0", "v0", "a1", "v1"},
         {0, 0, 1000, 1000}},
        {"video time needs 64 bits: 3000 frames are 120 s",
         {kAudioNum, kAudioDen, {44100 * 100, 44100 * 100}},
         {kVideoNum, kVideoDen, {3000, 25}},
         {"a0", "v0", "a1", "v1"},
         {0, 0, 100000, 120000}},
        {"times compare by their low 32 bits: 4294968000 ms counts as 704",
         {1000, 1, {4294968, 1}},
         {1, 1, {1000, 1}},
         {"a0", "v0", "a1", "v1"},
         {0, 0, 704, 1000}},
        {"a finished track leaves the rest to the other",
         {kAudioNum, kAudioDen, {441}},
         {kVideoNum, kVideoDen, {1, 1, 1}},
         {"a0", "v0", "v1", "v2"},
         {0, 0, 40, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTrack audio(kAudio, c.audio.numerator, c.audio.denominator);
        FakeTrack video(kVideo, c.video.numerator, c.video.denominator);
        c.audio.queueInto(audio, "a");
        c.video.queueInto(video, "v");
        OggMuxer muxer;
        ASSERT_TRUE(muxer.addTrack(audio));
        ASSERT_TRUE(muxer.addTrack(video));
        MemoryOutputStream out;
        std::vector<int64_t> times;
        while (muxer.hasTracks()) times.push_back(muxer.step(out));
        EXPECT_EQ(pageOrder(out), c.expectedOrder);
        EXPECT_EQ(times, c.expectedTimes);
        EXPECT_FALSE(muxer.aborted());
    }
}

TEST(OggMuxerTest, WritesBeginningOfStreamPagesFirst) {
    struct Case {
        int audioHeaders, videoHeaders;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {3, 3, {"a0", "v0", "a1", "a2", "v1", "v2"}},
        {1, 3, {"a0", "v0", "v1", "v2"}},
        {0, 2, {"v0", "v1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.audioHeaders) + " and " + std::to_string(c.videoHeaders));
        FakeTrack audio(kAudio, kAudioNum, kAudioDen, c.audioHeaders);
        FakeTrack video(kVideo, kVideoNum, kVideoDen, c.videoHeaders);
        OggMuxer muxer;
        ASSERT_TRUE(muxer.addTrack(audio));
        ASSERT_TRUE(muxer.addTrack(video));
        MemoryOutputStream out;
        muxer.writeHeaders(out);
        EXPECT_EQ(pageOrder(out), c.expected);
    }
}

TEST(OggMuxerTest, AddTrackStartsTheStreamAndRefusesOneThatFails) {
    FakeTrack failing(kAudio, kAudioNum, kAudioDen, 3);
    failing.startSucceeds = false;
    OggMuxer muxer;
    EXPECT_FALSE(muxer.addTrack(failing));
    EXPECT_EQ(failing.startCalls, 1);
    EXPECT_FALSE(muxer.hasTracks());

    // The time scale read after start is the one the track runs on.
    FakeTrack audio(kAudio, kAudioNum, kAudioDen);
    ASSERT_TRUE(muxer.addTrack(audio));
    EXPECT_EQ(audio.startCalls, 1);
    audio.queue({"a0", 44100});
    audio.queue({"a1", 1, true});
    MemoryOutputStream out;
    EXPECT_EQ(muxer.step(out), 0);
    EXPECT_EQ(muxer.step(out), 1000);
    EXPECT_FALSE(muxer.hasTracks());
}

TEST(OggMuxerTest, StepWaitsForTheDueTrackAndLeavesTheOtherAlone) {
    FakeTrack audio(kAudio, kAudioNum, kAudioDen, 1);
    FakeTrack video(kVideo, kVideoNum, kVideoDen, 1);
    OggMuxer muxer;
    ASSERT_TRUE(muxer.addTrack(audio));
    ASSERT_TRUE(muxer.addTrack(video));
    MemoryOutputStream out;
    muxer.writeHeaders(out);
    const std::string headers = textOf(out);
    video.queue({"v0", 25});

    // Both tracks are at 0 after the headers, so audio is due even though only video has a page.
    std::thread worker([&] { muxer.step(out); });
    while (audio.takeCalls.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(video.takeCalls.load(), 0);
    audio.queue({"a0", 441});
    worker.join();

    EXPECT_EQ(pageOrder(out), (std::vector<std::string>{"a0", "v0", "a0"}));
    EXPECT_EQ(video.takeCalls.load(), 0);
    EXPECT_EQ(textOf(out).substr(0, headers.size()), headers);
}

TEST(OggMuxerTest, CompactsTheSeekIndexOnceTheLastTrackFinishes) {
    // Both in milliseconds, so the expected order is easy to follow.
    FakeTrack audio(kAudio, 1, 1);
    FakeTrack video(kVideo, 1, 1);
    audio.queue({"a0", 100, false, true, 0});
    audio.queue({"a1", 100, false, true, 100});
    audio.queue({"a2", 100, true, true, 200});
    video.queue({"v0", 1000, false, true, 0});
    video.queue({"v1", 1000, false, true, 1000});
    video.queue({"v2", 1000, true, true, 2000});
    OggMuxer muxer;
    ASSERT_TRUE(muxer.addTrack(audio));
    ASSERT_TRUE(muxer.addTrack(video));
    MemoryOutputStream out;

    for (int i = 0; i < 4; ++i) muxer.step(out);
    EXPECT_EQ(pageOrder(out), (std::vector<std::string>{"a0", "v0", "a1", "a2"}));
    // Audio has ended and left; the index is still whole while video goes on.
    EXPECT_TRUE(muxer.hasTracks());
    EXPECT_EQ(serialsOf(muxer.seekIndex().entries()),
              (std::vector<int32_t>{kAudio, kVideo, kAudio, kAudio}));
    EXPECT_EQ(muxer.step(out), 1000);
    EXPECT_EQ(video.takeCalls.load(), 2);
    EXPECT_EQ(serialsOf(muxer.seekIndex().entries()).size(), 5u);

    EXPECT_EQ(muxer.step(out), 2000);
    EXPECT_FALSE(muxer.hasTracks());
    EXPECT_FALSE(muxer.aborted());
    EXPECT_EQ(audio.takeCalls.load(), 3);
    // 0 1 0 0 1 1: the final run of video keeps only its first entry.
    EXPECT_EQ(serialsOf(muxer.seekIndex().entries()),
              (std::vector<int32_t>{kAudio, kVideo, kAudio, kAudio, kVideo}));
}

TEST(OggMuxerTest, SeekEntriesPointAtTheirPageInTheBody) {
    FakeTrack audio(kAudio, kAudioNum, kAudioDen, 2);
    FakeTrack video(kVideo, kVideoNum, kVideoDen, 1);
    audio.queue({"a0", 22050, false, true, 0});
    audio.queue({"a1", 22050, false, false, 0});
    audio.queue({"a2", 22050, true, true, 44100});
    video.queue({"v0", 10, false, true, 0});
    video.queue({"v1", 30, true, true, 10});
    OggMuxer muxer;
    ASSERT_TRUE(muxer.addTrack(audio));
    ASSERT_TRUE(muxer.addTrack(video));

    // Bytes before the body (the container's header and earlier bodies) do not count.
    MemoryOutputStream out;
    const uint8_t before[17] = {};
    out.write(before, sizeof before);
    out.mark();
    muxer.writeHeaders(out);
    while (muxer.hasTracks()) muxer.step(out);
    ASSERT_EQ(pageOrder(out),
              (std::vector<std::string>{"a0", "v0", "a1", "a0", "v0", "v1", "a1", "a2"}));

    const std::string body = textOf(out).substr(sizeof before);
    auto offsetOfDataPage = [&](const std::string& tag) {
        // Header pages come first and may share a tag with a data page: take the last match.
        return static_cast<int64_t>(body.rfind("<" + tag + ":"));
    };
    // a1 carries no keyframe and gets no entry. The index is compacted at the end, which leaves
    // these runs (0, 1 1, 0) as they are.
    const std::vector<SeekEntry> expected = {
        {offsetOfDataPage("a0"), kAudio, 0, 0},
        {offsetOfDataPage("v0"), kVideo, 0, 0},
        {offsetOfDataPage("v1"), kVideo, 10, 400},
        {offsetOfDataPage("a2"), kAudio, 44100, 1000},
    };
    EXPECT_EQ(muxer.seekIndex().entries(), expected);
    EXPECT_GT(expected[0].offset, 0);
}

TEST(OggMuxerTest, AnAbortedStreamStopsTheMuxerWithoutCompacting) {
    FakeTrack audio(kAudio, 1, 1);
    FakeTrack video(kVideo, 1, 1);
    audio.queue({"a0", 100, false, true, 0});
    audio.queue({"a1", 100, false, true, 100});
    audio.queue({"a2", 100, false, true, 200});
    video.queue({"v0", 1000, false, true, 0});
    OggMuxer muxer;
    ASSERT_TRUE(muxer.addTrack(audio));
    ASSERT_TRUE(muxer.addTrack(video));
    MemoryOutputStream out;
    for (int i = 0; i < 4; ++i) muxer.step(out);
    ASSERT_FALSE(muxer.aborted());

    // Audio is due next; its sink fails while the muxer waits.
    std::thread sink([&] {
        while (audio.takeCalls.load() < 4)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        audio.abort();
    });
    EXPECT_EQ(muxer.step(out), 300);
    sink.join();
    EXPECT_TRUE(muxer.aborted());
    EXPECT_FALSE(muxer.hasTracks());
    EXPECT_EQ(pageOrder(out), (std::vector<std::string>{"a0", "v0", "a1", "a2"}));
    EXPECT_EQ(serialsOf(muxer.seekIndex().entries()),
              (std::vector<int32_t>{kAudio, kVideo, kAudio, kAudio}));
}

// ---- Real packet writers fed from their own threads, as the sinks' streaming threads do. ----

struct SentPacket {
    std::vector<uint8_t> bytes;
};

// A sink reduced to its packet writer: start() submits header packets, a producer thread the
// data packets.
class WriterTrack : public EncodedStream {
public:
    WriterTrack(int32_t serialNumber, int32_t numerator, int32_t denominator)
        : writer(serialNumber),
          serialNumber_(serialNumber),
          numerator_(numerator),
          denominator_(denominator) {}

    bool start() override {
        for (int i = 0; i < 3; ++i) {
            std::vector<uint8_t> bytes(static_cast<std::size_t>(30 + 200 * i),
                                       static_cast<uint8_t>(0xC0 + i));
            ogg_packet packet = packetOf(bytes, i == 0, false, 0);
            writer.submitHeaderPacket(packet);
            headers.push_back({bytes});
        }
        return true;
    }
    int32_t getTimeScaleNumerator() const override { return numerator_; }
    int32_t getTimeScaleDenominator() const override { return denominator_; }
    PageSource& getPageSource() override { return writer; }
    std::string failureReason() const override { return {}; }

    // Submits `count` packets of varied sizes; with abortAfter >= 0 the sink fails after that
    // many packets instead of ending the stream.
    void produce(int count, int32_t duration, int keyframeEvery, int abortAfter = -1) {
        std::mt19937 random(static_cast<unsigned>(serialNumber_ + 1));
        std::uniform_int_distribution<int> size(1, 6000);
        int64_t granule = 0;
        for (int i = 0; i < count; ++i) {
            if (i == abortAfter) {
                writer.abort();
                return;
            }
            std::vector<uint8_t> bytes(static_cast<std::size_t>(size(random)));
            for (std::size_t b = 0; b < bytes.size(); ++b) {
                bytes[b] = static_cast<uint8_t>(i * 7 + b);
            }
            granule += duration;
            ogg_packet packet = packetOf(bytes, false, i + 1 == count, granule);
            writer.submitDataPacket(packet, duration, i % keyframeEvery == 0);
            data.push_back({bytes});
        }
    }

    OggPacketWriter writer;
    std::vector<SentPacket> headers;
    std::vector<SentPacket> data;

private:
    ogg_packet packetOf(std::vector<uint8_t>& bytes, bool bos, bool eos, int64_t granule) {
        ogg_packet packet{};
        packet.packet = bytes.data();
        packet.bytes = static_cast<long>(bytes.size());
        packet.b_o_s = bos ? 1 : 0;
        packet.e_o_s = eos ? 1 : 0;
        packet.granulepos = granule;
        packet.packetno = packetNumber_++;
        return packet;
    }

    int32_t serialNumber_;
    int32_t numerator_;
    int32_t denominator_;
    int64_t packetNumber_ = 0;
};

struct ReadBack {
    std::map<int, std::vector<std::vector<uint8_t>>> packets;  // by serial number
    std::map<int64_t, int> pageSerialAt;                       // page start offset -> serial
    bool complete = true;
};

ReadBack readBack(const std::vector<uint8_t>& body) {
    ReadBack result;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(body.size()));
    std::copy(body.begin(), body.end(), buffer);
    ogg_sync_wrote(&sync, static_cast<long>(body.size()));
    std::map<int, ogg_stream_state> streams;
    ogg_page page;
    int64_t offset = 0;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        const int serial = ogg_page_serialno(&page);
        result.pageSerialAt[offset] = serial;
        offset += page.header_len + page.body_len;
        if (!streams.count(serial)) ogg_stream_init(&streams[serial], serial);
        ogg_stream_pagein(&streams[serial], &page);
        ogg_packet packet;
        int got;
        while ((got = ogg_stream_packetout(&streams[serial], &packet)) != 0) {
            if (got < 0) {
                result.complete = false;
                continue;
            }
            result.packets[serial].emplace_back(packet.packet, packet.packet + packet.bytes);
        }
    }
    if (offset != static_cast<int64_t>(body.size())) result.complete = false;
    for (auto& s : streams) ogg_stream_clear(&s.second);
    ogg_sync_clear(&sync);
    return result;
}

TEST(OggMuxerTest, MuxesPacketWritersFedFromOtherThreads) {
    WriterTrack audio(kAudio, kAudioNum, kAudioDen);
    WriterTrack video(kVideo, kVideoNum, kVideoDen);
    OggMuxer muxer;
    ASSERT_TRUE(muxer.addTrack(audio));
    ASSERT_TRUE(muxer.addTrack(video));
    MemoryOutputStream out;
    out.mark();
    muxer.writeHeaders(out);

    std::thread audioSink([&] { audio.produce(400, 1024, 1); });
    std::thread videoSink([&] { video.produce(150, 1, 10); });
    std::vector<int64_t> times;
    while (muxer.hasTracks()) times.push_back(muxer.step(out));
    audioSink.join();
    videoSink.join();

    EXPECT_FALSE(muxer.aborted());
    // The track furthest behind always goes next, so the page start times never go back.
    for (std::size_t i = 1; i < times.size(); ++i) ASSERT_LE(times[i - 1], times[i]) << i;

    const ReadBack back = readBack(out.bytes());
    EXPECT_TRUE(back.complete);
    for (WriterTrack* track : {&audio, &video}) {
        const int serial = track == &audio ? kAudio : kVideo;
        const auto& got = back.packets.at(serial);
        ASSERT_EQ(got.size(), track->headers.size() + track->data.size());
        for (std::size_t i = 0; i < track->headers.size(); ++i) {
            EXPECT_EQ(got[i], track->headers[i].bytes) << serial << " header " << i;
        }
        for (std::size_t i = 0; i < track->data.size(); ++i) {
            EXPECT_EQ(got[track->headers.size() + i], track->data[i].bytes) << serial << " " << i;
        }
    }
    const std::vector<SeekEntry> entries = muxer.seekIndex().entries();
    ASSERT_FALSE(entries.empty());
    for (const SeekEntry& e : entries) {
        ASSERT_TRUE(back.pageSerialAt.count(e.offset)) << e.offset;
        EXPECT_EQ(back.pageSerialAt.at(e.offset), e.serialNumber);
    }
}

TEST(OggMuxerTest, AFailingSinkOnAnotherThreadEndsTheMuxerLoop) {
    WriterTrack audio(kAudio, kAudioNum, kAudioDen);
    WriterTrack video(kVideo, kVideoNum, kVideoDen);
    OggMuxer muxer;
    ASSERT_TRUE(muxer.addTrack(audio));
    ASSERT_TRUE(muxer.addTrack(video));
    MemoryOutputStream out;
    muxer.writeHeaders(out);

    std::thread audioSink([&] { audio.produce(400, 1024, 1); });
    std::thread videoSink([&] { video.produce(150, 1, 10, 60); });
    int steps = 0;
    while (muxer.hasTracks()) {
        muxer.step(out);
        ++steps;
    }
    audioSink.join();
    videoSink.join();
    EXPECT_TRUE(muxer.aborted());
    EXPECT_GT(steps, 0);
}

}  // namespace
