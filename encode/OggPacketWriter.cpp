#include "encode/OggPacketWriter.h"

OggPacketWriter::OggPacketWriter(int32_t serialNumber) {
    ogg_stream_init(&stream_, serialNumber);
}

OggPacketWriter::~OggPacketWriter() {
    ogg_stream_clear(&stream_);
}

void OggPacketWriter::submitDataPacket(ogg_packet& packet, int32_t duration, bool keyframe) {
    std::lock_guard<std::mutex> lock(mutex_);
    ogg_stream_packetin(&stream_, &packet);
    // The first keyframe since the last page is the one a player can start from; a later one
    // on the same page would only point further in.
    if (keyframe && !keyframePending_) {
        keyframePending_ = true;
        keyframeTime_ = static_cast<int32_t>(totalDuration_ + pendingDuration_);
    }
    pendingDuration_ += duration;
    emitPages(false, false);
}

void OggPacketWriter::submitHeaderPacket(ogg_packet& packet) {
    std::lock_guard<std::mutex> lock(mutex_);
    ogg_stream_packetin(&stream_, &packet);
    // Players expect every header packet to end its page, the first one alone on the
    // beginning-of-stream page.
    emitPages(true, true);
    pendingDuration_ = 0;
}

int OggPacketWriter::getHeaderPageCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(headerPages_.size());
}

const PageRecord& OggPacketWriter::getHeaderPage(int index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return *headerPages_.at(static_cast<std::size_t>(index));
}

void OggPacketWriter::emitPages(bool header, bool flush) {
    ogg_page page;
    while ((flush ? ogg_stream_flush(&stream_, &page) : ogg_stream_pageout(&stream_, &page)) != 0) {
        auto record = std::make_unique<PageRecord>(page);
        // Durations go to the first page emitted after their packets, which may be a page that
        // does not yet hold them; the muxer only needs the running sum to be right.
        record->duration = pendingDuration_;
        totalDuration_ += pendingDuration_;
        pendingDuration_ = 0;
        record->serialNumber = ogg_page_serialno(&page);
        if (keyframePending_) {
            record->keyframe = true;
            record->keyframeTime = keyframeTime_;
        }
        keyframePending_ = false;
        keyframeTime_ = 0;
        if (header) {
            headerPages_.push_back(std::move(record));
        } else {
            queue_.push(std::move(record));
        }
    }
}
