#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

// FIFO between one producer and one consumer thread that holds at most a fixed number of
// items: the producer waits while it is full, so a fast producer is paced by its consumer.
// close() ends the stream after what is queued; shutdown() abandons it and wakes both sides.
template <typename T>
class BoundedQueue {
public:
    enum class Result { Item, End, Shutdown };

    explicit BoundedQueue(std::size_t capacity) : capacity_(capacity > 0 ? capacity : 1) {}

    // Waits for room. False (the item dropped) once the queue is shut down or closed.
    bool push(T item) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return shutDown_ || items_.size() < capacity_; });
        if (shutDown_ || closed_) return false;
        items_.push_back(std::move(item));
        changed_.notify_all();
        return true;
    }

    // Nothing more comes; pop() returns End once the queue is empty.
    void close() {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

    // Waits for an item, the end, or a shutdown.
    Result pop(T& item) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return shutDown_ || closed_ || !items_.empty(); });
        if (shutDown_) return Result::Shutdown;
        if (items_.empty()) return Result::End;
        item = std::move(items_.front());
        items_.pop_front();
        changed_.notify_all();
        return Result::Item;
    }

    // Nobody reads or writes any longer: drops what is queued and wakes both sides.
    void shutdown() {
        std::deque<T> dropped;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            shutDown_ = true;
            dropped.swap(items_);
            changed_.notify_all();
        }
    }

private:
    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<T> items_;
    bool closed_ = false;
    bool shutDown_ = false;
};
