/*
 * Runs the current stop function on a cancel, whether cancel() or setTarget() comes first.
 */
#include "job/CancelHandle.h"

void CancelHandle::cancel() {
    cancelled_.store(true);
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) stop_();
}

void CancelHandle::setTarget(std::function<void()> stop) {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = std::move(stop);
    if (stop_ && cancelled_.load()) stop_();
}
