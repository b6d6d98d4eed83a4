/*
 * Implements the queue with one mutex over the entries, their duration sum, the closed flag and
 * the signal. Adding a page or closing changes that state under the lock, then wakes pop() through
 * the condition variable and the muxer through the signal.
 */
#include "container/PageQueue.h"

#include "container/PageSignal.h"

void PageQueue::push(std::unique_ptr<PageRecord> record) {
    std::shared_ptr<PageSignal> signal;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Read the duration before the move empties the pointer. Pages of 960 and 960 units make
        // 1920; taking one leaves 960.
        queuedDuration_ += record->duration;
        entries_.push_back(std::move(record));
        // The copied pointer keeps the signal alive while it is rung outside the lock.
        signal = signal_;
    }
    notEmpty_.notify_all();
    if (signal) signal->ring();
}

PageQueue::Take PageQueue::tryPop(std::unique_ptr<PageRecord>& page) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Closed is reported only after the queued pages have been taken.
    if (entries_.empty()) return closed_ ? Take::Closed : Take::Empty;
    page = std::move(entries_.front());
    entries_.pop_front();
    queuedDuration_ -= page->duration;
    return Take::Page;
}

std::unique_ptr<PageRecord> PageQueue::pop() {
    std::unique_lock<std::mutex> lock(mutex_);
    notEmpty_.wait(lock, [this] { return !entries_.empty() || closed_; });
    // Waking with no entries means the queue was closed.
    if (entries_.empty()) return nullptr;
    std::unique_ptr<PageRecord> record = std::move(entries_.front());
    entries_.pop_front();
    queuedDuration_ -= record->duration;
    return record;
}

void PageQueue::close() {
    std::shared_ptr<PageSignal> signal;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        signal = signal_;
    }
    notEmpty_.notify_all();
    if (signal) signal->ring();
}

bool PageQueue::empty() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.empty();
}

bool PageQueue::hasNews() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_ || !entries_.empty();
}

int64_t PageQueue::queuedDuration() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queuedDuration_;
}

void PageQueue::setSignal(std::shared_ptr<PageSignal> signal) {
    std::lock_guard<std::mutex> lock(mutex_);
    signal_ = std::move(signal);
}
