#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "container/PageRecord.h"

class PageSignal;

// Unbounded thread-safe FIFO of data pages between a sink's streaming thread (producer, never
// waits) and the muxer on the worker thread (consumer). The muxer looks without waiting and
// sleeps on its signal, which every push and the close ring, so that one sleep covers the queues
// of all its tracks.
class PageQueue {
public:
    enum class Take { Page, Empty, Closed };

    void push(std::unique_ptr<PageRecord> record);
    // The oldest page into page, without waiting: Empty when none is queued, Closed when none is
    // left after close().
    Take tryPop(std::unique_ptr<PageRecord>& page);
    // Waits for a page and removes it; null once the queue is closed and empty.
    std::unique_ptr<PageRecord> pop();
    // Ends the stream abnormally: wakes every waiter; what is queued can still be taken.
    void close();
    bool empty() const;
    // True once closed, or while a page is queued: something for the consumer to take or learn.
    bool hasNews() const;
    // Sum of the durations of the queued pages, in stream units: how far the stream's producer
    // has gone beyond what the consumer took.
    int64_t queuedDuration() const;
    // Rung after every push and at close; set before pages flow.
    void setSignal(std::shared_ptr<PageSignal> signal);

private:
    mutable std::mutex mutex_;
    std::condition_variable notEmpty_;
    std::deque<std::unique_ptr<PageRecord>> entries_;
    int64_t queuedDuration_ = 0;
    bool closed_ = false;
    std::shared_ptr<PageSignal> signal_;
};
