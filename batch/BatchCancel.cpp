/*
 * Runs stops with the mutex held, so a stop must not call cancel() or create or destroy a
 * Registration of the same BatchCancel: the mutex is not recursive.
 */
#include "batch/BatchCancel.h"

BatchCancel::Registration::Registration(BatchCancel& cancel, std::function<void()> stop)
    : cancel_(cancel) {
    std::lock_guard<std::mutex> lock(cancel_.mutex_);
    id_ = cancel_.nextId_++;
    if (cancel_.cancelled_.load()) {
        stop();
        return;
    }
    cancel_.stops_.emplace(id_, std::move(stop));
}

BatchCancel::Registration::~Registration() {
    std::lock_guard<std::mutex> lock(cancel_.mutex_);
    cancel_.stops_.erase(id_);
}

void BatchCancel::cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cancelled_.exchange(true)) return;
    for (auto& [id, stop] : stops_) stop();
}
