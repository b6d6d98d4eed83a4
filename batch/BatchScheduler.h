#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Runs the work of `count` positions on `jobs` threads side by side, each thread taking the next
// position as soon as it is free, so a long item never holds up the others. Positions are taken
// in order; none depends on another. After a cancel no position starts any more (the running
// ones are the work's to stop).
class BatchScheduler {
public:
    using Work = std::function<void(std::size_t position)>;

    // Jobs that keep the machine's cores busy without running two jobs' worth of threads on a
    // core: one per core this process may use. Each job already runs an encoder per profile and
    // its decoders, so one job has enough threads to fill its core, and a second one on the same
    // core would only share it.
    static std::size_t defaultJobs();

    explicit BatchScheduler(std::size_t jobs);
    // Waits for the running work (cancel it first to end sooner).
    ~BatchScheduler();
    BatchScheduler(const BatchScheduler&) = delete;
    BatchScheduler& operator=(const BatchScheduler&) = delete;

    // Starts the threads, once; false when the system could not make even one thread (then
    // nothing runs). Fewer threads than asked run when the system gives fewer.
    bool start(std::size_t count, Work work);
    // From any thread: no further position starts.
    void cancel();
    // Waits at most timeout for every started position to end; true once they have.
    bool waitForEnd(std::chrono::milliseconds timeout);
    // Positions whose work has not started (and, after a cancel, never will).
    std::size_t notStarted() const;

private:
    void runWorker();

    const std::size_t jobs_;
    std::size_t count_ = 0;
    Work work_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::condition_variable ended_;
    std::size_t workersRunning_ = 0;  // guarded by mutex_
    std::vector<std::thread> workers_;
};
