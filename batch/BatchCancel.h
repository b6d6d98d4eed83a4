#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

// One cancel shared by every item of a batch: items that have not started see it and do not
// start, and each running item registers how to stop itself for as long as it runs.
class BatchCancel {
public:
    // While it lives, cancel() calls stop; made after the cancel, it calls stop at once. On
    // destruction no call to stop is still running, so stop may refer to what is about to go.
    class Registration {
    public:
        Registration(BatchCancel& cancel, std::function<void()> stop);
        ~Registration();
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

    private:
        BatchCancel& cancel_;
        uint64_t id_;
    };

    // From any thread, any number of times.
    void cancel();
    bool cancelled() const { return cancelled_.load(); }

private:
    std::atomic<bool> cancelled_{false};
    // Held while stops run, so a registration cannot end under a running stop.
    std::mutex mutex_;
    uint64_t nextId_ = 0;
    std::map<uint64_t, std::function<void()>> stops_;
};
