#pragma once

#include <mutex>
#include <vector>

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
    void writeTo(OutputStream& out) const;

    std::vector<SeekEntry> entries() const;
    static constexpr int64_t bodyLength(int64_t entryCount) { return 24 + 28 * entryCount; }

private:
    mutable std::mutex mutex_;
    std::vector<SeekEntry> entries_;
};
