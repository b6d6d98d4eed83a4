#pragma once

#include <atomic>
#include <functional>
#include <mutex>

// A cancel for one job that any thread may give at any moment: before the job starts (it then
// never starts), while it runs (it stops promptly), or after it has ended and its owner has gone
// (nothing happens). Held by shared pointer, so a signal thread or a batch's controller can keep
// it as long as it likes.
class CancelHandle {
public:
    // From any thread, any number of times.
    void cancel();
    bool cancelled() const { return cancelled_.load(); }

    // For the job's owner: what a cancel stops from now on, an empty function for nothing. When a
    // cancel came already, stop is called at once. On return no call to the previous function is
    // still running, so it may refer to objects about to go.
    void setTarget(std::function<void()> stop);

private:
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;  // held while the target runs
    std::function<void()> stop_;
};
