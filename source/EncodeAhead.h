#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

// Shared by the profiles of one job: lets profiles whose turn has not come yet encode on the spare
// cores, each into a spool file in the output's folder, while the container writes the current
// one. At most `slots` profiles encode ahead at once.
class EncodeAhead {
public:
    EncodeAhead(std::string spoolFolder, int slots);

    const std::string& spoolFolder() const { return spoolFolder_; }

    // Waits for a free slot; false when the job was cancelled or giveUp() turned true meanwhile.
    template <typename GiveUp>
    bool acquire(GiveUp giveUp) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return free_ > 0 || cancelled_ || giveUp(); });
        if (cancelled_ || giveUp()) return false;
        --free_;
        return true;
    }
    void release();
    // Wakes waiters so they can look at their give-up condition again.
    void notify();

    void cancel();
    bool cancelled() const;

private:
    std::string spoolFolder_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int free_;
    bool cancelled_ = false;
};
