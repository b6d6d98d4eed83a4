#include "source/EncodeAhead.h"

EncodeAhead::EncodeAhead(std::string spoolFolder, int slots)
    : spoolFolder_(std::move(spoolFolder)), free_(slots > 0 ? slots : 1) {}

void EncodeAhead::release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++free_;
    }
    changed_.notify_all();
}

void EncodeAhead::notify() {
    { std::lock_guard<std::mutex> lock(mutex_); }
    changed_.notify_all();
}

void EncodeAhead::cancel() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = true;
    }
    changed_.notify_all();
}

bool EncodeAhead::cancelled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancelled_;
}
