#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "container/ContainerJob.h"

// Runs one job on a worker thread of its own, for the window and the command line alike: the
// front end starts it, reads progress snapshots while it polls, may cancel, and learns the
// result with its reason. The job lives as long as the runner, so a cancel can never reach a job
// that is gone.
class JobRunner {
public:
    struct Snapshot {
        int32_t streamIndex = 0;    // the stream being written (0-based); streamCount at the end
        int32_t streamCount = 0;    // profile streams, counted before the job started
        int32_t streamPercent = 0;  // of that stream
        int32_t jobPercent = 0;     // of the whole job
        int64_t bytesWritten = 0;   // size the output file has reached
        bool ended = false;
    };

    explicit JobRunner(std::unique_ptr<ContainerJob> job);
    // Cancels a job still running and waits for its end.
    ~JobRunner();
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // Starts the worker thread, once; false when the system cannot make one.
    bool start();
    // From any thread, any number of times; the job ends promptly.
    void cancel();
    Snapshot snapshot() const;
    // Waits at most timeout for the job to end; true once it has ended.
    bool waitForEnd(std::chrono::milliseconds timeout);
    // Valid once ended: Finished, Cancelled or Failed, and why a failed job failed.
    OutcomeKind result() const;
    std::string reason() const;

private:
    void run();

    std::unique_ptr<ContainerJob> job_;
    const int32_t streamCount_;
    std::thread worker_;
    mutable std::mutex mutex_;
    std::condition_variable endedSignal_;
    bool ended_ = false;
    OutcomeKind result_ = OutcomeKind::Failed;
    std::string reason_;
};
