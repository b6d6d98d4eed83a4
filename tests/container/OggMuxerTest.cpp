#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <atomic>
#include <chrono>
#include <future>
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
    PageQueue& dataPages() override { return queue_; }
    void abort() override { queue_.close(); }

    void queue(const PageFixture& fixture) { queue_.push(makePage(fixture)); }

    bool startSucceeds = true;
    int startCalls = 0;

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
    auto stepped = std::async(std::launch::async, [&] { return muxer.step(out); });
    EXPECT_EQ(stepped.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_FALSE(video.dataPages().empty());
    audio.queue({"a0", 441});
    ASSERT_EQ(stepped.wait_for(std::chrono::seconds(20)), std::future_status::ready);

    EXPECT_EQ(pageOrder(out), (std::vector<std::string>{"a0", "v0", "a0"}));
    EXPECT_FALSE(video.dataPages().empty());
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
    EXPECT_EQ(serialsOf(muxer.seekIndex().entries()).size(), 5u);

    EXPECT_EQ(muxer.step(out), 2000);
    EXPECT_FALSE(muxer.hasTracks());
    EXPECT_FALSE(muxer.aborted());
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
    auto stepped = std::async(std::launch::async, [&] { return muxer.step(out); });
    EXPECT_EQ(stepped.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
    audio.abort();
    ASSERT_EQ(stepped.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(stepped.get(), 300);
    EXPECT_TRUE(muxer.aborted());
    EXPECT_FALSE(muxer.hasTracks());
    EXPECT_EQ(pageOrder(out), (std::vector<std::string>{"a0", "v0", "a1", "a2"}));
    EXPECT_EQ(serialsOf(muxer.seekIndex().entries()),
              (std::vector<int32_t>{kAudio, kVideo, kAudio, kAudio}));
}

// Tracks in milliseconds, one second a page: "a3" is audio's fourth page, "E" ends a stream.
std::vector<PageFixture> secondPages(const char* prefix, int first, int count, bool ends) {
    std::vector<PageFixture> pages;
    for (int i = first; i < first + count; ++i) {
        pages.push_back({prefix + std::to_string(i), 1000, ends && i + 1 == first + count});
    }
    return pages;
}

std::vector<std::string> tags(const char* prefix, int first, int count) {
    std::vector<std::string> result;
    for (int i = first; i < first + count; ++i) result.push_back(prefix + std::to_string(i));
    return result;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A track that has queued nothing while the other went more than ten seconds ahead is not
// waited for: the other's pages go on, and the silent track's own pages are written as soon as
// it queues some. Each case queues pages, takes some steps, queues the rest and runs to the end.
TEST(OggMuxerTest, ATrackFarBehindThatQueuesNothingIsNotWaitedFor) {
    struct Case {
        const char* name;
        std::vector<PageFixture> audio, video;  // queued at first
        int stepsBefore;
        std::vector<PageFixture> laterAudio, laterVideo;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"sound ends early", secondPages("a", 0, 1, false), secondPages("v", 0, 14, false), 15,
         secondPages("a", 1, 1, true), secondPages("v", 14, 1, true),
         std::vector<std::string>{"a0"} + tags("v", 0, 14) + tags("a", 1, 1) + tags("v", 14, 1)},
        {"video ends early", secondPages("a", 0, 14, false), secondPages("v", 0, 1, false), 15,
         secondPages("a", 14, 1, true), secondPages("v", 1, 1, true),
         std::vector<std::string>{"a0", "v0"} + tags("a", 1, 13) + tags("v", 1, 1) +
             tags("a", 14, 1)},
        // Once it comes, the late sound is written from its start and joins the picture.
        {"sound starts late",
         {},
         secondPages("v", 0, 12, true),
         3,
         secondPages("a", 0, 5, true),
         {},
         tags("v", 0, 3) + tags("a", 0, 4) + tags("v", 3, 1) + tags("a", 4, 1) + tags("v", 4, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTrack audio(kAudio, 1, 1);
        FakeTrack video(kVideo, 1, 1);
        for (const PageFixture& page : c.audio) audio.queue(page);
        for (const PageFixture& page : c.video) video.queue(page);
        OggMuxer muxer;
        ASSERT_TRUE(muxer.addTrack(audio));
        ASSERT_TRUE(muxer.addTrack(video));
        MemoryOutputStream out;
        // A step that waits for a page that never comes is a failure, not a hang.
        auto run = std::async(std::launch::async, [&] {
            for (int i = 0; i < c.stepsBefore; ++i) muxer.step(out);
            for (const PageFixture& page : c.laterAudio) audio.queue(page);
            for (const PageFixture& page : c.laterVideo) video.queue(page);
            while (muxer.hasTracks()) muxer.step(out);
        });
        if (run.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            muxer.abort();
            run.wait();
            ADD_FAILURE() << "the muxer waited for a track that was far behind";
        }
        EXPECT_EQ(pageOrder(out), c.expected);
        EXPECT_FALSE(muxer.aborted());
    }
}

// Within the lead a track that is slow to queue is waited for, so loosely interleaved tracks
// keep the order of their playing times.
TEST(OggMuxerTest, ATrackLessThanTheLeadBehindIsWaitedFor) {
    FakeTrack audio(kAudio, 1, 1);
    FakeTrack video(kVideo, 1, 1);
    audio.queue({"a0", 1000});
    for (const PageFixture& page : secondPages("v", 0, 10, true)) video.queue(page);
    OggMuxer muxer;
    ASSERT_TRUE(muxer.addTrack(audio));
    ASSERT_TRUE(muxer.addTrack(video));
    MemoryOutputStream out;
    muxer.step(out);
    muxer.step(out);
    // Audio is due at 1 s; video has queued up to 10 s, 9 s ahead.
    auto stepped = std::async(std::launch::async, [&] { return muxer.step(out); });
    EXPECT_EQ(stepped.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    audio.queue({"a1", 1000, true});
    ASSERT_EQ(stepped.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(stepped.get(), 1000);
    while (muxer.hasTracks()) muxer.step(out);
    EXPECT_EQ(pageOrder(out), (std::vector<std::string>{"a0", "v0", "a1"} + tags("v", 1, 9)));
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

    // Submits `count` packets of varied sizes, the last one ending the stream unless
    // lastEnds is false; with abortAfter >= 0 the sink fails after that many packets instead.
    void produce(int count, int32_t duration, int keyframeEvery, int abortAfter = -1,
                 bool lastEnds = true) {
        std::uniform_int_distribution<int> size(1, 6000);
        for (int i = 0; i < count; ++i) {
            if (i == abortAfter) {
                writer.abort();
                return;
            }
            std::vector<uint8_t> bytes(static_cast<std::size_t>(size(random_)));
            for (std::size_t b = 0; b < bytes.size(); ++b) {
                bytes[b] = static_cast<uint8_t>(i * 7 + b);
            }
            granule_ += duration;
            ogg_packet packet = packetOf(bytes, false, lastEnds && i + 1 == count, granule_);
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
    int64_t granule_ = 0;
    std::mt19937 random_{static_cast<unsigned>(serialNumber_ + 1)};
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

// Sound at 44100 Hz and pictures at 25 frames/s from real packet writers, their header pages
// written.
struct WriterMux {
    WriterMux() {
        EXPECT_TRUE(muxer.addTrack(audio));
        EXPECT_TRUE(muxer.addTrack(video));
        out.mark();
        muxer.writeHeaders(out);
    }
    void runToTheEnd() {
        while (muxer.hasTracks()) muxer.step(out);
    }

    WriterTrack audio{kAudio, kAudioNum, kAudioDen};
    WriterTrack video{kVideo, kVideoNum, kVideoDen};
    OggMuxer muxer;
    MemoryOutputStream out;
};

TEST(OggMuxerTest, MuxesPacketWritersFedFromOtherThreads) {
    WriterMux mux;
    auto& [audio, video, muxer, out] = mux;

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
    WriterMux mux;
    auto& [audio, video, muxer, out] = mux;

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

// The sound of a source ends after a second, but its sink learns so only when the whole source has
// been read: the picture's pages must not wait for it meanwhile.
TEST(OggMuxerTest, SoundThatEndsEarlyDoesNotHoldUpThePicture) {
    WriterMux mux;
    auto& [audio, video, muxer, out] = mux;
    audio.produce(43, 1024, 1, -1, false);
    auto muxing = std::async(std::launch::async, [&] { mux.runToTheEnd(); });
    std::thread videoSink([&] { video.produce(1500, 1, 10); });  // one minute
    videoSink.join();
    const auto begun = std::chrono::steady_clock::now();
    while (!video.writer.dataPages().empty() &&
           std::chrono::steady_clock::now() - begun < std::chrono::seconds(20)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(video.writer.dataPages().empty()) << "the picture waited for the sound";
    audio.produce(1, 1024, 1);  // the end of the sound, once the source is read
    ASSERT_EQ(muxing.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_FALSE(muxer.aborted());

    const ReadBack back = readBack(out.bytes());
    EXPECT_TRUE(back.complete);
    EXPECT_EQ(back.packets.at(kAudio).size(), audio.headers.size() + audio.data.size());
    EXPECT_EQ(back.packets.at(kVideo).size(), video.headers.size() + video.data.size());
    EXPECT_EQ(back.pageSerialAt.rbegin()->second, kAudio);
}

}  // namespace
