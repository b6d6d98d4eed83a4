#include "encode/ChunkScheduler.h"

#include <pthread.h>

#include <algorithm>
#include <system_error>

ChunkScheduler::Reservation& ChunkScheduler::Reservation::operator=(Reservation&& other) noexcept {
    if (this != &other) {
        reset();
        scheduler_ = other.scheduler_;
        bytes_ = other.bytes_;
        other.scheduler_ = nullptr;
        other.bytes_ = 0;
    }
    return *this;
}

void ChunkScheduler::Reservation::reset() {
    if (scheduler_) scheduler_->release(bytes_);
    scheduler_ = nullptr;
    bytes_ = 0;
}

ChunkScheduler::ChunkScheduler(int threads) : threads_(std::max(threads, 1)) {}

ChunkScheduler::~ChunkScheduler() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    taskChanged_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void ChunkScheduler::enrol(int64_t pictureBytes, int32_t chunkFrames, double framesPerSecond) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        picturesAhead_ += kPicturesAhead * pictureBytes;
        const double work = static_cast<double>(pictureBytes) * std::max(framesPerSecond, 0.0);
        work_ += work;
        if (work >= heaviestWork_) {
            heaviestWork_ = work;
            heaviestChunk_ = pictureBytes * chunkFrames;
        }
    }
    roomChanged_.notify_all();
}

int64_t ChunkScheduler::budget() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return budgetLocked();
}

int64_t ChunkScheduler::reserved() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reserved_;
}

int64_t ChunkScheduler::budgetLocked() const {
    // The workers beyond the first that the heaviest profile keeps busy by its share.
    const double share = work_ > 0.0 ? heaviestWork_ / work_ : 1.0;
    const double extraWorkers = std::clamp(threads_ * share - 1.0, 0.0, threads_ - 1.0);
    return picturesAhead_ +
           static_cast<int64_t>(extraWorkers * static_cast<double>(heaviestChunk_));
}

ChunkScheduler::Reservation ChunkScheduler::reserve(int64_t bytes,
                                                    const std::atomic<bool>& stopped) {
    std::unique_lock<std::mutex> lock(mutex_);
    // With nothing reserved anything fits: a picture larger than the budget must not wait for
    // room that never comes.
    roomChanged_.wait(
        lock, [&] { return stopped || reserved_ == 0 || reserved_ + bytes <= budgetLocked(); });
    if (stopped) return {};
    reserved_ += bytes;
    return Reservation(this, bytes);
}

void ChunkScheduler::release(int64_t bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reserved_ -= bytes;
    }
    roomChanged_.notify_all();
}

void ChunkScheduler::wake() {
    // Taking the lock orders the waker's stop flag before the waiters' next look at it.
    { std::lock_guard<std::mutex> lock(mutex_); }
    roomChanged_.notify_all();
}

bool ChunkScheduler::submit(std::function<void()> task, double weight) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(Task{weight, std::move(task)});
        // A worker is started only when none is free, so a job of little work keeps few threads.
        if (idleWorkers_ < static_cast<int>(tasks_.size()) &&
            static_cast<int>(workers_.size()) < threads_) {
            try {
                workers_.emplace_back(&ChunkScheduler::work, this);
            } catch (const std::system_error&) {
                if (workers_.empty()) {
                    tasks_.pop_back();
                    return false;
                }
            }
        }
    }
    taskChanged_.notify_one();
    return true;
}

void ChunkScheduler::work() {
    pthread_setname_np(pthread_self(), kWorkerName);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++idleWorkers_;
        taskChanged_.wait(lock, [this] { return closing_ || !tasks_.empty(); });
        --idleWorkers_;
        if (tasks_.empty()) return;  // closing, and nothing left to run
        // The first of the heaviest.
        const auto next =
            std::max_element(tasks_.begin(), tasks_.end(),
                             [](const Task& a, const Task& b) { return a.weight < b.weight; });
        std::function<void()> task = std::move(next->run);
        tasks_.erase(next);
        lock.unlock();
        task();
        task = nullptr;  // whatever the task holds goes before the next one starts
        lock.lock();
    }
}
