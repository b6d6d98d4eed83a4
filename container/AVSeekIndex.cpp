#include "container/AVSeekIndex.h"

#include <cstring>

#include "container/ByteEncoding.h"
#include "container/OutputStream.h"

void AVSeekIndex::addEntry(const SeekEntry& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(entry);
}

void AVSeekIndex::compact() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<SeekEntry> kept;
    kept.reserve(entries_.size());
    std::size_t runStart = 0;
    while (runStart < entries_.size()) {
        std::size_t runEnd = runStart + 1;
        while (runEnd < entries_.size() &&
               entries_[runEnd].serialNumber == entries_[runStart].serialNumber) {
            ++runEnd;
        }
        kept.push_back(entries_[runStart]);
        const bool lastRun = runEnd == entries_.size();
        // A run keeps its first and last entry; the list's final run keeps only its first.
        if (runEnd - runStart >= 2 && !lastRun) kept.push_back(entries_[runEnd - 1]);
        runStart = runEnd;
    }
    entries_ = std::move(kept);
}

void AVSeekIndex::writeTo(OutputStream& out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    uint8_t header[24] = {};
    int64_t position = 0;
    putBytes(header, position, "AVSeekIndex", 11);
    header[position++] = 0;
    putInt32(1, header, position);
    putInt32(0, header, position);
    putInt32(static_cast<int32_t>(entries_.size()), header, position);
    out.write(header, position);
    for (const SeekEntry& entry : entries_) {
        uint8_t bytes[28];
        position = 0;
        putInt64(entry.offset, bytes, position);
        putInt32(entry.serialNumber, bytes, position);
        putInt64(entry.position, bytes, position);
        putInt64(entry.time, bytes, position);
        out.write(bytes, position);
    }
}

std::vector<SeekEntry> AVSeekIndex::entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}
