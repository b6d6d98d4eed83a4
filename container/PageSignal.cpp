/*
 * Counts rings under a mutex, so a waiter compares numbers instead of relying on being asleep when
 * one happens.
 */
#include "container/PageSignal.h"

uint64_t PageSignal::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

void PageSignal::ring() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++count_;
    }
    rung_.notify_all();
}

void PageSignal::waitPast(uint64_t seen) {
    std::unique_lock<std::mutex> lock(mutex_);
    rung_.wait(lock, [&] { return count_ != seen; });
}
