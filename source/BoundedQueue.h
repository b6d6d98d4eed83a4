#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>

// FIFO between one producer and one consumer thread that holds a bounded amount: the producer
// waits while it is full, so a fast producer is paced by its consumer. Full means `capacity`
// items or, when a weigh function is given, `maxWeight` of summed weight (bytes, say), whichever
// comes first; an empty queue always takes one item, however heavy. close() ends the stream after
// what is queued; shutdown() abandons it and wakes both sides.
template <typename T>
class BoundedQueue {
public:
    enum class Result { Item, End, Shutdown };
    using Weigh = std::function<std::size_t(const T&)>;

    explicit BoundedQueue(std::size_t capacity,
                          std::size_t maxWeight = std::numeric_limits<std::size_t>::max(),
                          Weigh weigh = nullptr)
        : capacity_(capacity > 0 ? capacity : 1), maxWeight_(maxWeight), weigh_(std::move(weigh)) {}

    // Waits for room. False (the item dropped) once the queue is shut down or closed.
    bool push(T item) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return shutDown_ || !full(); });
        if (shutDown_ || closed_) return false;
        weight_ += weightOf(item);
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
        weight_ -= weightOf(item);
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
            weight_ = 0;
            changed_.notify_all();
        }
    }

    bool isShutDown() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return shutDown_;
    }

private:
    bool full() const {
        return !items_.empty() && (items_.size() >= capacity_ || weight_ >= maxWeight_);
    }
    std::size_t weightOf(const T& item) const { return weigh_ ? weigh_(item) : 0; }

    const std::size_t capacity_;
    const std::size_t maxWeight_;
    const Weigh weigh_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<T> items_;
    std::size_t weight_ = 0;
    bool closed_ = false;
    bool shutDown_ = false;
};
