#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "container/PageRecord.h"

// Unbounded thread-safe FIFO of data pages between a sink's streaming thread (producer, never
// waits) and the muxer on the worker thread (consumer, waits for a page).
class PageQueue {
public:
    void push(std::unique_ptr<PageRecord> record);
    // Waits for a page and removes it; null once the queue is closed and empty.
    std::unique_ptr<PageRecord> pop();
    // Waits until a page is queued (or the queue is closed).
    void waitNotEmpty();
    // Wakes every waiter; pop() returns null when nothing is left.
    void close();
    bool empty() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable notEmpty_;
    std::deque<std::unique_ptr<PageRecord>> entries_;
    bool closed_ = false;
};
