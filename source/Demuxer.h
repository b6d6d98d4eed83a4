#pragma once

#include <atomic>
#include <utility>
#include <vector>

#include "source/StreamDecoder.h"

class MediaFile;

// Reads the packets of an open source file in file order and hands each to the queue routed for
// its stream; packets of other streams are dropped. A queue full of packets holds the reading up
// (its decoder is behind); one shut down means its stream wants no more.
class Demuxer {
public:
    // stop: once true the reading ends; a read blocked in the file gives up as well when the
    // file was opened with the same flag as its interrupt.
    Demuxer(MediaFile& file, const std::atomic<bool>& stop);

    // Before run().
    void route(int stream, PacketQueue& packets);
    // Starts at the keyframe at or before this time of the file (seconds); before run(). When
    // the file cannot seek, reading from the beginning gives the same packets, and more.
    void seek(double seconds);
    // Reads until the end of the file, until no routed queue takes packets any longer, or the
    // stop; then closes every routed queue, also when it throws (out of memory).
    void run();

private:
    void read();
    bool wanted() const;
    PacketQueue* routeOf(int stream) const;

    MediaFile& file_;
    const std::atomic<bool>& stop_;
    std::vector<std::pair<int, PacketQueue*>> routes_;
};
