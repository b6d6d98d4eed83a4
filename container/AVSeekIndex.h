#pragma once

#include <mutex>
#include <vector>

#include "container/AcfFormat.h"
#include "container/SeekEntry.h"

class OutputStream;

// Keyframe positions of one AV body, filled by the muxer and stored by a SeekIndexStream.
// Thread-safe: every operation holds the index's own mutex.
class AVSeekIndex {
public:
    void addEntry(const SeekEntry& entry);
    // Keeps the first and last entry of every run of equal serial numbers, and only the first of
    // the final run.
    void compact();
    // Writes the body: "AVSeekIndex", 0, int32 1, int32 0, int32 count, 28 bytes per entry.
    // False when the entries cannot be stored (more than an int32 counts) or the bytes written
    // differ from bodyLength(count); the body is then unusable.
    bool writeTo(OutputStream& out) const;

    std::vector<SeekEntry> entries() const;
    static constexpr int64_t bodyLength(int64_t entryCount) {
        return AcfFormat::seekIndexLength(entryCount);
    }

private:
    mutable std::mutex mutex_;
    std::vector<SeekEntry> entries_;
};
