/*
 * Runs the job on one worker thread while other threads poll, wait or cancel. The worker stores
 * its result and reason under mutex_ before it signals, so both are meaningful once snapshot() or
 * waitForEnd() reports the end. Progress figures come straight from the job, outside that lock.
 */
#include "job/JobRunner.h"

#include <exception>
#include <system_error>

JobRunner::JobRunner(std::unique_ptr<ContainerJob> job)
    : job_(std::move(job)), streamCount_(job_->streamCount()) {}

JobRunner::~JobRunner() {
    // Destroying a thread that is still joinable would terminate the program; a runner that never
    // started has nothing to join.
    if (!worker_.joinable()) return;
    cancel();
    worker_.join();
}

bool JobRunner::start() {
    // The worker is joined only in the destructor, so this also refuses a second start after the
    // job has ended.
    if (worker_.joinable()) return false;
    try {
        worker_ = std::thread(&JobRunner::run, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void JobRunner::run() {
    OutcomeKind result = OutcomeKind::Failed;
    std::string reason;
    // An exception leaving the thread function would terminate the program, so each one becomes a
    // failure with a reason.
    try {
        result = job_->writeFile();
        if (result == OutcomeKind::Failed) reason = job_->lastError();
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
    } catch (const std::exception& error) {
        reason = error.what();
    } catch (...) {
        reason = "unexpected error";
    }
    if (result == OutcomeKind::Failed && reason.empty()) reason = "the reason is unknown";
    std::lock_guard<std::mutex> lock(mutex_);
    result_ = result;
    reason_ = reason;
    ended_ = true;
    endedSignal_.notify_all();
}

void JobRunner::cancel() {
    job_->cancel();
}

JobRunner::Snapshot JobRunner::snapshot() const {
    Snapshot snapshot;
    snapshot.streamCount = streamCount_;
    snapshot.streamIndex = job_->currentStreamIndex();
    // Past the last stream there is no current one to ask.
    snapshot.streamPercent =
        snapshot.streamIndex >= streamCount_ ? 100 : job_->currentStreamProgress();
    snapshot.jobPercent = job_->overallProgress();
    snapshot.bytesWritten = job_->bytesWritten();
    std::lock_guard<std::mutex> lock(mutex_);
    snapshot.ended = ended_;
    return snapshot;
}

bool JobRunner::waitForEnd(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers an end signalled before the wait began, as well as spurious wake-ups.
    return endedSignal_.wait_for(lock, timeout, [this] { return ended_; });
}

OutcomeKind JobRunner::result() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return result_;
}

std::string JobRunner::reason() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reason_;
}
