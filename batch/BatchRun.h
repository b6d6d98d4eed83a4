#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "batch/BatchCancel.h"
#include "batch/BatchItem.h"
#include "batch/BatchItemRunner.h"
#include "batch/BatchJournal.h"
#include "batch/BatchScheduler.h"
#include "batch/BatchStaleParts.h"
#include "job/JobOutcome.h"

// A batch as it runs: the chosen items side by side, each first rid of the stale partial files of
// its output, then planned (BatchPlan: refused, skipped as done, or encoded into a folder made as
// needed), and recorded in the journal when it ends. A journal that cannot be written ends the
// run: running items are cancelled and no other starts. The front end polls snapshots and the
// items that ended, may cancel, and once the run has ended calls finish(); nothing here prints.
class BatchRun {
public:
    struct Settings {
        std::size_t jobs = 1;
        bool force = false;  // redo items whose output is done already
        // What the journal says each output was made with (BatchJournal::madeSettings).
        std::map<std::string, std::string> madeSettings;
    };

    struct Snapshot {
        std::size_t done = 0;  // finished or skipped
        std::size_t skipped = 0;
        std::size_t running = 0;
        std::size_t failed = 0;
        std::size_t refused = 0;
        std::size_t cancelled = 0;
        std::size_t left = 0;  // not started yet
        int64_t elapsedSeconds = 0;
        // Estimated from the pace so far; -1 until there is a pace to go by.
        int64_t remainingSeconds = -1;
    };

    struct Ended {
        BatchItem item;
        JobOutcome outcome;  // seconds: the item's wall time; bytesWritten: its output's size
        std::vector<BatchStaleParts::Removed> removedParts;
    };

    // runner and journal (null for none) outlive the run.
    BatchRun(std::vector<BatchItem> items, BatchItemRunner& runner, BatchJournal* journal,
             Settings settings);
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
    // True once a journal line could not be written; the journal's error() says why.
    bool journalFailed() const { return journalFailed_.load(); }

    // Once waitForEnd() is true (or start() failed): journals the items that never started and
    // the summary, and returns the run's exit status (OutcomeText's batch table): the most urgent
    // of its items' statuses, 2 when the journal failed, 130 when interrupted.
    int finish(bool interrupted);

private:
    void runItem(std::size_t position);
    JobOutcome outcomeOf(const BatchItem& item, std::size_t position);
    // A journal line that was not written ends the run.
    void checkJournal(bool written);

    const std::vector<BatchItem> items_;
    BatchItemRunner& runner_;
    BatchJournal* journal_;
    const Settings settings_;
    const std::chrono::steady_clock::time_point started_;
    const BatchJournal::WallClock::time_point wallStarted_;
    BatchCancel cancel_;
    std::atomic<bool> journalFailed_{false};

    mutable std::mutex mutex_;      // guards everything below
    std::vector<int32_t> percent_;  // of each running item, -1 when not running
    std::size_t running_ = 0;
    std::map<OutcomeKind, std::size_t> counts_;
    std::size_t worked_ = 0;  // items that ended after running a job (not skipped)
    int exitStatus_ = 0;      // the most urgent of the ended items'
    std::vector<Ended> ended_;

    BatchScheduler scheduler_;  // last: its threads end before the members they use go
};
