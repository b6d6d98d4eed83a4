#pragma once

#include <condition_variable>
#include <mutex>

// An event that stays signalled until it is reset; waits have no time limit.
class ManualResetEvent {
public:
    void set() {
        std::lock_guard<std::mutex> lock(mutex_);
        signalled_ = true;
        // Notified under the lock, so a waiter cannot return and destroy this object first.
        condition_.notify_all();
    }
    void reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        signalled_ = false;
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        condition_.wait(lock, [this] { return signalled_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool signalled_ = false;
};
