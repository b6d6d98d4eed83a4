#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include "encode/FfmpegPointers.h"

// Bounded FIFO of compressed packets from the demuxing thread to one streaming thread. The
// producer waits while the queue is full, so memory stays bounded however far one stream runs
// ahead of the other in the file.
class PacketQueue {
public:
    enum class Result { Packet, End, Shutdown };

    // A queue counts as full at maxPackets packets or maxBytes bytes, whichever comes first;
    // an empty queue always takes one packet, however large.
    explicit PacketQueue(std::size_t maxPackets = 64, std::size_t maxBytes = 32u << 20);

    // Waits for room. False (the packet dropped) once the queue is shut down.
    bool push(PacketPtr packet);
    // The producer has nothing more; pop() returns End once the queue is empty.
    void close();
    // Waits for a packet, the end, or a shutdown.
    Result pop(PacketPtr& packet);
    // Nobody reads any longer: drops what is queued, wakes both sides, and later pushes return
    // at once.
    void shutdown();

private:
    bool full() const;

    const std::size_t maxPackets_;
    const std::size_t maxBytes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<PacketPtr> packets_;
    std::size_t bytes_ = 0;
    bool closed_ = false;
    bool shutDown_ = false;
};
