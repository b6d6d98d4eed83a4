#include "container/PageQueue.h"

void PageQueue::push(std::unique_ptr<PageRecord> record) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(std::move(record));
    }
    notEmpty_.notify_all();
}

std::unique_ptr<PageRecord> PageQueue::pop() {
    std::unique_lock<std::mutex> lock(mutex_);
    notEmpty_.wait(lock, [this] { return !entries_.empty() || closed_; });
    if (entries_.empty()) return nullptr;
    std::unique_ptr<PageRecord> record = std::move(entries_.front());
    entries_.pop_front();
    return record;
}

void PageQueue::waitNotEmpty() {
    std::unique_lock<std::mutex> lock(mutex_);
    notEmpty_.wait(lock, [this] { return !entries_.empty() || closed_; });
}

void PageQueue::close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    notEmpty_.notify_all();
}

bool PageQueue::empty() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.empty();
}
