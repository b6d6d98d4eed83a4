#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// Lets a muxer sleep until any of the page queues it reads changes: every queue rings it after a
// push and when it is closed, and the muxer rings it to wake itself. A waiter reads count()
// before it looks at the queues, so a ring in between is never missed. Thread-safe.
class PageSignal {
public:
    uint64_t count() const;
    void ring();
    // Returns once count() has passed seen.
    void waitPast(uint64_t seen);

private:
    mutable std::mutex mutex_;
    std::condition_variable rung_;
    uint64_t count_ = 0;
};
