/*
 * Checks how OggPacketWriter turns packets into page records: header packets go to an indexed
 * list, data packets to a queue that a consumer pops. PacketFactory supplies numbered packets, and
 * the pages made from them are compared with expected durations, keyframe marks and end-of-stream
 * flags. Popping waits while the queue is empty, so drain aborts the writer before emptying it.
 * Two tests pop through a SideCall, so that a consumer is already waiting when the writer is
 * aborted or fed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <list>
#include <thread>
#include <vector>

#include "encode/OggPacketWriter.h"
#include "tests/support/SideCall.h"

namespace {

// Builds ogg_packets over buffers that live as long as the factory.
class PacketFactory {
public:
    ogg_packet make(std::size_t size, bool endOfStream = false) {
        // The fill byte is the packet number, so packets that the writer mixed up would differ in
        // content as well as in length.
        buffers_.emplace_back(size, static_cast<uint8_t>(number_));
        ogg_packet packet{};
        packet.packet = buffers_.back().data();
        packet.bytes = static_cast<long>(size);
        packet.b_o_s = number_ == 0 ? 1 : 0;
        packet.e_o_s = endOfStream ? 1 : 0;
        packet.granulepos = number_;
        // The increment comes last because the fields above use the number before it: the first
        // packet gets granule position 0 and b_o_s 1, the second gets 1 and 0.
        packet.packetno = number_++;
        return packet;
    }
    const std::vector<uint8_t>& bytes(std::size_t index) const {
        auto it = buffers_.begin();
        std::advance(it, index);
        return *it;
    }

private:
    // A list keeps its elements in place as it grows, so packet pointers and references from
    // bytes() stay valid until the factory is destroyed.
    std::list<std::vector<uint8_t>> buffers_;
    int64_t number_ = 0;
};

// Every data page queued so far; the writer is finished afterwards.
std::vector<std::unique_ptr<PageRecord>> drain(OggPacketWriter& writer) {
    // Without the abort, the pop that finds the queue empty would wait forever. After it, pages
    // already queued still come out, and then pop returns null.
    writer.abort();
    std::vector<std::unique_ptr<PageRecord>> pages;
    while (std::unique_ptr<PageRecord> page = writer.dataPages().pop())
        pages.push_back(std::move(page));
    return pages;
}

// The view borrows the record's buffers, so the record must outlive it. The casts are needed
// because ogg_page holds non-const pointers.
ogg_page viewOf(const PageRecord& record) {
    ogg_page page;
    page.header = const_cast<unsigned char*>(record.header.data());
    page.header_len = static_cast<long>(record.header.size());
    page.body = const_cast<unsigned char*>(record.body.data());
    page.body_len = static_cast<long>(record.body.size());
    return page;
}

TEST(OggPacketWriterTest, EachHeaderPacketEndsItsOwnPages) {
    OggPacketWriter writer(1);
    PacketFactory packets;
    // The last one is too long for one page.
    const std::size_t sizes[] = {30, 3000, 70000};
    ogg_stream_state reader;
    // ogg_stream_pagein refuses a page whose serial number differs from the stream's, so the
    // reader is given the writer's number, 1.
    ogg_stream_init(&reader, 1);
    int pagesBefore = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        ogg_packet packet = packets.make(sizes[k]);
        writer.submitHeaderPacket(packet);
        const int count = writer.getHeaderPageCount();
        ASSERT_GT(count, pagesBefore);
        for (int i = pagesBefore; i < count; ++i) {
            const PageRecord& record = writer.getHeaderPage(i);
            ogg_page page = viewOf(record);
            EXPECT_EQ(ogg_page_bos(&page) != 0, i == 0) << i;
            // A header packet never shares a page with the one before it.
            EXPECT_EQ(ogg_page_continued(&page) != 0, i != pagesBefore) << i;
            EXPECT_EQ(record.serialNumber, 1);
            EXPECT_EQ(record.duration, 0);
            EXPECT_FALSE(record.keyframe);
            EXPECT_FALSE(record.endOfStream);
            ogg_stream_pagein(&reader, &page);
        }
        // The pages so far hold the whole packet, so nothing of it waits for a later page.
        ogg_packet got;
        ASSERT_EQ(ogg_stream_packetout(&reader, &got), 1);
        EXPECT_EQ(std::vector<uint8_t>(got.packet, got.packet + got.bytes), packets.bytes(k));
        EXPECT_EQ(ogg_stream_packetout(&reader, &got), 0);
        pagesBefore = count;
    }
    // A page body holds at most 255 segments of 255 bytes, 65025 in all. The packets of 30 and
    // 3000 bytes take one page each and the one of 70000 bytes takes two, which makes 4.
    EXPECT_EQ(writer.getHeaderPageCount(), 4);
    ogg_stream_clear(&reader);
    EXPECT_TRUE(drain(writer).empty());
}

struct Submit {
    std::size_t size;
    int32_t duration;
    bool keyframe;
    int repeat = 1;
    bool endOfStream = false;  // on the last repetition
};

struct ExpectedPage {
    int32_t duration;
    bool keyframe;
    int32_t keyframeTime;
    bool endOfStream;
    bool operator==(const ExpectedPage& o) const {
        return duration == o.duration && keyframe == o.keyframe && keyframeTime == o.keyframeTime &&
               endOfStream == o.endOfStream;
    }
};

// GoogleTest prints pages with this operator when a comparison fails, for instance {19 key@40
// eos}.
std::ostream& operator<<(std::ostream& os, const ExpectedPage& p) {
    return os << "{" << p.duration << (p.keyframe ? " key@" : " ") << p.keyframeTime
              << (p.endOfStream ? " eos}" : "}");
}

TEST(OggPacketWriterTest, ChargesDurationsAndKeyframesToTheNextPage) {
    struct Case {
        const char* name;
        std::vector<Submit> submits;
        std::vector<ExpectedPage> pages;
    };
    // libogg finishes a page once it holds more than 4096 body bytes in at least four packets, or
    // 255 segments, and flushes everything at the end of the stream.
    const Case cases[] = {
        {"packets below a page's worth make no page", {{10, 1, false, 4}, {4000, 5, false}}, {}},
        {"durations wait for the next page, even one not holding their packet",
         {{10, 1, false, 4}, {5000, 5, false}, {10, 6, false}},
         {{15, false, 0, false}}},
        {"one packet completing two pages: the second carries 0",
         {{2000, 10, false, 4}, {70000, 7, false}},
         {{47, false, 0, false}, {0, false, 0, false}}},
        {"keyframe time 40 after 40 frames",
         {{200, 1, false, 40}, {200, 1, true, 1, true}},
         {{22, false, 0, false}, {19, true, 40, true}}},
        {"an earlier pending keyframe keeps its time; the next page starts clean",
         {{10, 3, false},
          {10, 2, true},
          {10, 4, true},
          {5000, 1, false},
          {10, 1, false},
          {10, 1, false, 1, true}},
         {{11, true, 3, false}, {1, false, 0, true}}},
        {"the last page carries the end of the stream",
         {{3000, 1024, true, 6, true}},
         {{5 * 1024, true, 0, false}, {1024, true, 5120, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OggPacketWriter writer(0);
        PacketFactory packets;
        ogg_packet header = packets.make(30);
        writer.submitHeaderPacket(header);
        for (const Submit& s : c.submits) {
            for (int i = 0; i < s.repeat; ++i) {
                ogg_packet packet = packets.make(s.size, s.endOfStream && i + 1 == s.repeat);
                writer.submitDataPacket(packet, s.duration, s.keyframe);
            }
        }
        std::vector<ExpectedPage> got;
        for (const auto& page : drain(writer)) {
            EXPECT_EQ(page->serialNumber, 0);
            got.push_back({page->duration, page->keyframe, page->keyframeTime, page->endOfStream});
        }
        // In the pending-keyframe case the first page sums 3 + 2 + 4 + 1 + 1 = 11. Its keyframe
        // time is 3, the duration submitted before the first keyframe, and not the 5 of the
        // second.
        EXPECT_EQ(got, c.pages);
        EXPECT_EQ(writer.getHeaderPageCount(), 1);
    }
}

TEST(OggPacketWriterTest, AbortWakesAWaitingConsumer) {
    OggPacketWriter writer(1);
    SideCall<std::unique_ptr<PageRecord>> taken([&] { return writer.dataPages().pop(); });
    // An abort before the consumer sleeps would test a pop on an aborted writer, not the wake-up.
    ASSERT_TRUE(taken.waitUntilAsleep());
    writer.abort();
    EXPECT_EQ(taken.result().get(), nullptr);
}

TEST(OggPacketWriterTest, AWaitingConsumerDoesNotBlockTheProducer) {
    OggPacketWriter writer(0);
    PacketFactory packets;
    ogg_packet header = packets.make(30);
    writer.submitHeaderPacket(header);
    SideCall<std::unique_ptr<PageRecord>> taken([&] { return writer.dataPages().pop(); });
    ASSERT_TRUE(taken.waitUntilAsleep());
    // If the waiting consumer held the writer's lock, these submissions would never return.
    for (int i = 0; i < 5; ++i) {
        ogg_packet packet = packets.make(2000);
        writer.submitDataPacket(packet, 1, false);
    }
    std::unique_ptr<PageRecord> page = taken.result().get();
    ASSERT_TRUE(page);
    // Four packets make 8000 bytes but no page yet. The fifth submission releases it, so its own
    // duration counts too: 5 x 1 = 5.
    EXPECT_EQ(page->duration, 5);
}

}  // namespace
