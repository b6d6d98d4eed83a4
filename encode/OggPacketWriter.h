#pragma once

#include <ogg/ogg.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "container/PageQueue.h"
#include "container/PageRecord.h"
#include "container/PageSource.h"

// Packs the codec packets of one logical stream into Ogg pages. Header pages are kept in a list
// for the muxer; data pages are queued, each charged with the duration of the packets completed
// on it and, when a keyframe packet started since the previous page, that keyframe's start time.
class OggPacketWriter : public PageSource {
public:
    explicit OggPacketWriter(int32_t serialNumber);
    ~OggPacketWriter() override;
    OggPacketWriter(const OggPacketWriter&) = delete;
    OggPacketWriter& operator=(const OggPacketWriter&) = delete;

    // Packet side, called by the sink (data packets on its streaming thread).
    void submitDataPacket(ogg_packet& packet, int32_t duration, bool keyframe);
    void submitHeaderPacket(ogg_packet& packet);

    // Page side, used by the muxer.
    int getHeaderPageCount() const override;
    const PageRecord& getHeaderPage(int index) const override;
    // Locks itself, apart from the writer: a muxer looking at it never holds up the producer.
    PageQueue& dataPages() override { return queue_; }
    void abort() override { queue_.close(); }

private:
    void emitPages(bool header, bool flush);  // lock held

    mutable std::mutex mutex_;
    ogg_stream_state stream_;
    int64_t totalDuration_ = 0;
    int32_t pendingDuration_ = 0;
    bool keyframePending_ = false;
    int32_t keyframeTime_ = 0;
    std::vector<std::unique_ptr<PageRecord>> headerPages_;
    PageQueue queue_;
};
