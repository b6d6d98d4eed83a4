/*
 * Collects seek entries in memory, thins them and serialises them as the body of a seek index.
 * addEntry appends in call order, compact shortens the list in place and writeTo stores what is
 * there, so compact has to run before writeTo for the body to be the shorter one. The operations
 * share entries_ under mutex_, and entries returns a copy, which later changes do not reach.
 */
#include "container/AVSeekIndex.h"

#include <cstdint>

#include "container/ByteCursor.h"
#include "container/OutputStream.h"

void AVSeekIndex::addEntry(const SeekEntry& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(entry);
}

// Walks the list run by run, a run being neighbours with the same serial number. Serials 0 0 0 1 1
// keep the entries at 0 and 2 from the first run and, as the second run is the last, only the one
// at 3.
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

bool AVSeekIndex::writeTo(OutputStream& out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The count field is an int32, so a longer list is refused before anything is written.
    if (entries_.size() > static_cast<std::size_t>(INT32_MAX)) return false;
    const auto count = static_cast<int32_t>(entries_.size());
    uint8_t header[AcfFormat::kSeekIndexHeaderLength];
    ByteCursor headerCursor(header, sizeof(header));
    headerCursor.putBytes(AcfFormat::kSeekIndexMagic, AcfFormat::kSeekIndexMagicLength);
    headerCursor.putInt32(AcfFormat::kSeekIndexFieldAt12);
    headerCursor.putInt32(AcfFormat::kSeekIndexFieldAt16);
    headerCursor.putInt32(count);
    if (!headerCursor.endsAt(sizeof(header))) return false;
    out.write(header, headerCursor.position());
    int64_t written = headerCursor.position();
    for (const SeekEntry& entry : entries_) {
        uint8_t bytes[AcfFormat::kSeekEntryLength];
        ByteCursor cursor(bytes, sizeof(bytes));
        cursor.putInt64(entry.offset);
        cursor.putInt32(entry.serialNumber);
        cursor.putInt64(entry.position);
        cursor.putInt64(entry.time);
        if (!cursor.endsAt(sizeof(bytes))) return false;
        out.write(bytes, cursor.position());
        written += cursor.position();
    }
    // Two entries must come to 24 + 2 * 28 = 80 bytes.
    return written == bodyLength(count);
}

std::vector<SeekEntry> AVSeekIndex::entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}
