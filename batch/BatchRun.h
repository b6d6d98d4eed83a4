#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "batch/BatchCancel.h"
#include "batch/BatchItem.h"
#include "batch/BatchItemRunner.h"
#include "batch/BatchJournal.h"
#include "batch/BatchOutcome.h"
#include "batch/BatchScheduler.h"

// A batch as it runs: the chosen items side by side, each skipped when its output is done
// already (unless forced), each recorded in the journal when it ends. The front end polls
// snapshots and the items that ended, and cancels; nothing here prints.
class BatchRun {
public:
    struct Settings {
        std::size_t jobs = 1;
        bool force = false;  // redo items whose output is done already
    };

    struct Snapshot {
        std::size_t done = 0;  // finished or skipped
        std::size_t skipped = 0;
        std::size_t running = 0;
        std::size_t failed = 0;
        std::size_t cancelled = 0;
        std::size_t left = 0;  // not started yet
        int64_t elapsedSeconds = 0;
        // Estimated from the pace so far; -1 until there is a pace to go by.
        int64_t remainingSeconds = -1;
    };

    struct Ended {
        BatchItem item;
        BatchOutcome outcome;
        bool journalFailed = false;  // the journal line could not be written
    };

    // runner and journal (null for none) outlive the run.
    BatchRun(std::vector<BatchItem> items, BatchItemRunner& runner, BatchJournal* journal,
             const Settings& settings);
    // Cancels what still runs and waits for it.
    ~BatchRun();
    BatchRun(const BatchRun&) = delete;
    BatchRun& operator=(const BatchRun&) = delete;

    // false when no thread could be started.
    bool start();
    // From any thread: running items stop, no other starts; what finished stays.
    void cancel();
    bool waitForEnd(std::chrono::milliseconds timeout);
    Snapshot snapshot() const;
    // The items that ended since the last call, in the order they ended.
    std::vector<Ended> takeEnded();

private:
    void runItem(std::size_t position);
    BatchOutcome outcomeOf(const BatchItem& item, std::size_t position);

    const std::vector<BatchItem> items_;
    BatchItemRunner& runner_;
    BatchJournal* journal_;
    const Settings settings_;
    const std::chrono::steady_clock::time_point started_;
    BatchCancel cancel_;

    mutable std::mutex mutex_;      // guards everything below
    std::vector<int32_t> percent_;  // of each running item, -1 when not running
    std::size_t running_ = 0;
    std::size_t finished_ = 0;
    std::size_t skipped_ = 0;
    std::size_t failed_ = 0;
    std::size_t cancelled_ = 0;
    std::size_t worked_ = 0;  // items that ended after running a job (not skipped)
    std::vector<Ended> ended_;

    BatchScheduler scheduler_;  // last: its threads end before the members they use go
};
