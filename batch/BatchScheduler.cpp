/*
 * Shares positions out through one atomic counter that each worker advances until it passes the
 * count or a cancel is seen. The mutex and condition variable serve only the number of live
 * workers, which waitForEnd() watches.
 */
#include "batch/BatchScheduler.h"

#include <sched.h>

#include <algorithm>
#include <system_error>

std::size_t BatchScheduler::defaultJobs() {
    // The cores this process may run on: a Slurm task or a container is often given fewer than
    // the machine has.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<std::size_t>(count);
    }
    // hardware_concurrency() may return 0 when the number is unknown, hence the floor of one.
    return std::max(1u, std::thread::hardware_concurrency());
}

BatchScheduler::BatchScheduler(std::size_t jobs) : jobs_(std::max<std::size_t>(jobs, 1)) {}

BatchScheduler::~BatchScheduler() {
    // Without a cancel, the workers go through all the positions left before these joins return.
    for (std::thread& worker : workers_) worker.join();
}

bool BatchScheduler::start(std::size_t count, Work work) {
    if (!workers_.empty()) return false;
    count_ = count;
    work_ = std::move(work);
    const std::size_t threads = std::min(jobs_, count_);
    for (std::size_t i = 0; i < threads; ++i) {
        {
            // Counted before the thread exists; otherwise a quick worker could subtract itself
            // first, or waitForEnd() could see zero too early.
            std::lock_guard<std::mutex> lock(mutex_);
            ++workersRunning_;
        }
        try {
            workers_.emplace_back(&BatchScheduler::runWorker, this);
        } catch (const std::system_error&) {
            std::lock_guard<std::mutex> lock(mutex_);
            --workersRunning_;
            break;
        }
    }
    // An empty batch needs no thread and counts as started.
    return threads == 0 || !workers_.empty();
}

void BatchScheduler::runWorker() {
    for (;;) {
        // Tested before a position is taken, so positions given up by a cancel still count as not
        // started.
        if (cancelled_.load()) break;
        const std::size_t position = next_.fetch_add(1);
        if (position >= count_) break;
        work_(position);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    --workersRunning_;
    ended_.notify_all();
}

void BatchScheduler::cancel() {
    cancelled_.store(true);
}

bool BatchScheduler::waitForEnd(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return ended_.wait_for(lock, timeout, [this] { return workersRunning_ == 0; });
}

std::size_t BatchScheduler::notStarted() const {
    // Each worker that runs out advances the counter once more: three positions on two threads
    // leave it at 5, and the minimum brings it back to 3.
    const std::size_t taken = std::min(next_.load(), count_);
    return count_ - taken;
}
