// A batch as it runs, with a stand-in for the encoding job: how many items run at once, that
// each runs once, what a cancel stops and what it keeps, and what the journal and the counts
// say. Outputs are in a fresh folder, so no item is skipped as done.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "batch/BatchRun.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
// Drives BatchRun with a runner whose items block, so that a test can look at the batch while a
// known number of them run. A test builds items, starts the run, waits until enough are held, then
// releases or cancels them and waits for the end. After that it compares the snapshot, the exit
// status from finish and the journal read back from disk. The runner's counters are shared between
// the run's threads and the test's, under one mutex.
constexpr auto kHangLimit = 60s * 8;
#else
// Bounds each wait, so that a hang fails the test. A passing test ends long before it, and builds
// with a sanitizer get 480 seconds because they run slower.
constexpr auto kHangLimit = 60s;
#endif

// Items hold until the test lets them go or the batch is cancelled; item names that begin with
// "fail" fail, "throw" throws.
class HeldRunner : public BatchItemRunner {
public:
    JobOutcome run(const BatchItem& item, BatchCancel& cancel, const Progress& progress) override {
        // Reported before the item counts as running, so once waitForRunning returns, each held
        // item has already said 50 and the snapshot can estimate the time left.
        progress(50);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++running_;
            ++runs_[item.index];
            // Updated under the same lock as the count, so no peak between two starts is missed.
            mostAtOnce_ = std::max(mostAtOnce_, running_);
            changed_.notify_all();
        }
        bool cancelled = false;
        {
            // Registered before the mutex is taken, because the callback locks the same mutex and
            // would deadlock if it ran on this thread with the lock held. The lock below is
            // declared later and so is released before the registration ends.
            BatchCancel::Registration registration(cancel, [this] {
                std::lock_guard<std::mutex> lock(mutex_);
                stopped_ = true;
                changed_.notify_all();
            });
            std::unique_lock<std::mutex> lock(mutex_);
            // Both flags stay set once set, so an item that starts after a release or a cancel
            // passes straight through.
            changed_.wait(lock, [this] { return released_ || stopped_; });
            // A cancel wins over a release when both have happened.
            cancelled = stopped_;
            // Lowered before run returns, so the item that takes this place is never counted
            // together with this one.
            --running_;
        }
        const std::string name = item.settings.sourcePath;
        // Thrown only after the count was lowered, so a throwing item leaves the counters right.
        // The word is looked for in the whole source path.
        if (name.find("throw") != std::string::npos) throw std::runtime_error("no memory left");
        JobOutcome outcome;
        outcome.step = JobOutcome::Step::Job;
        if (cancelled) {
            outcome.kind = OutcomeKind::Cancelled;
        } else if (name.find("fail") != std::string::npos) {
            outcome.kind = OutcomeKind::Failed;
            outcome.reason = "no space left on device";
        } else if (name.find("refuse") != std::string::npos) {
            outcome.kind = OutcomeKind::Refused;
            // A refusal comes from the settings step, unlike the other outcomes here, which keep
            // the job step set above.
            outcome.step = JobOutcome::Step::Settings;
            outcome.reason = "Start time or End time incorrect";
        } else {
            outcome.kind = OutcomeKind::Finished;
        }
        return outcome;
    }

    // Waits until n items run at once; false at the hang limit.
    bool waitForRunning(int n) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Waits for exactly n, so n should be the number at which the held items settle, such as
        // the number of jobs. A count that passes n between two wakes goes unseen.
        return changed_.wait_for(lock, kHangLimit, [&] { return running_ == n; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int mostAtOnce() {
        std::lock_guard<std::mutex> lock(mutex_);
        return mostAtOnce_;
    }
    // Returns a copy made under the lock, so the caller can walk it while items still start.
    std::map<int32_t, int> runs() {
        std::lock_guard<std::mutex> lock(mutex_);
        return runs_;
    }

private:
    // Guards every field below; run, the cancel callback and the test's own calls come from
    // different threads.
    std::mutex mutex_;
    std::condition_variable changed_;
    int running_ = 0;
    int mostAtOnce_ = 0;
    bool released_ = false;
    bool stopped_ = false;
    // How often each index was started. Its size is the number of different items that ever
    // started.
    std::map<int32_t, int> runs_;
};

// Items whose sources exist (the runner never reads them) and whose outputs do not.
std::vector<BatchItem> itemsNamed(const TempDir& dir, const std::vector<std::string>& names) {
    std::vector<BatchItem> items;
    for (const std::string& name : names) {
        BatchItem item;
        // Taken before the item is added, so the indexes run from 0 and the lines from 1.
        item.index = static_cast<int32_t>(items.size());
        item.line = item.index + 1;
        item.settings.sourcePath = dir.file(name + ".avi");
        item.settings.outputPath = dir.file(name + ".acf");
        writeFile(item.settings.sourcePath, "a source");
        items.push_back(item);
    }
    return items;
}

// A line that is not whole JSON makes parse throw, which fails the test: a torn record cannot go
// unnoticed.
std::vector<nlohmann::json> journalLines(const std::string& path) {
    std::vector<nlohmann::json> records;
    std::stringstream lines(readFile(path));
    std::string line;
    while (std::getline(lines, line)) records.push_back(nlohmann::json::parse(line));
    return records;
}

// The items' lines by index, with the exit status each carries; the summary apart.
struct Journal {
    std::map<int, std::string> statuses;
    std::map<int, int> exits;
    nlohmann::json summary;
};

// Uses EXPECT throughout, since Google Test's ASSERT macros need a function that returns nothing.
Journal readJournal(const std::string& path) {
    Journal journal;
    std::set<std::string> runs;
    for (const auto& record : journalLines(path)) {
        runs.insert(record["run"].get<std::string>());
        if (record["record"] == "summary") {
            // A default JSON value is null, so anything else means that a summary was already
            // read.
            EXPECT_TRUE(journal.summary.is_null()) << "one summary a run";
            journal.summary = record;
            continue;
        }
        EXPECT_EQ(record["record"], "item");
        const int index = record["index"];
        EXPECT_EQ(journal.statuses.count(index), 0u) << "recorded twice: " << record.dump();
        journal.statuses[index] = record["status"];
        journal.exits[index] = record["exit"];
    }
    // An empty journal fails here too, with 0 run names instead of 1.
    EXPECT_EQ(runs.size(), 1u) << "every line names the one run";
    return journal;
}

// Seven items on three jobs: a, c, d and f finish, fail-b and throw-e fail, refuse-g is refused,
// so 4 + 2 + 1 = 7.
TEST(BatchRun, RunsAsManyItemsAtOnceAsJobsAndEachOnce) {
    // Locals are destroyed in reverse order: the run goes first, then the journal and the runner
    // it was given, and the folder last.
    TempDir dir;
    HeldRunner runner;
    BatchJournal journal(dir.file("journal.log"));
    BatchRun run(itemsNamed(dir, {"a", "fail-b", "c", "d", "throw-e", "f", "refuse-g"}), runner,
                 &journal, {3, false, {}});
    ASSERT_TRUE(run.start());
    // Three are held and cannot end before the release, so the snapshot below has exact numbers: 3
    // running, 4 left, none done.
    ASSERT_TRUE(runner.waitForRunning(3));
    const BatchRun::Snapshot early = run.snapshot();
    EXPECT_EQ(early.running, 3u);
    EXPECT_EQ(early.left, 4u);
    EXPECT_EQ(early.done, 0u);
    EXPECT_GE(early.remainingSeconds, 0) << "three halves done give a pace";
    runner.release();
    ASSERT_TRUE(run.waitForEnd(kHangLimit));

    // Exactly 3 shows both that the limit holds and that it is used in full.
    EXPECT_EQ(runner.mostAtOnce(), 3);
    const auto runs = runner.runs();
    EXPECT_EQ(runs.size(), 7u);
    for (const auto& [index, count] : runs) EXPECT_EQ(count, 1) << index;
    const BatchRun::Snapshot last = run.snapshot();
    EXPECT_EQ(last.done, 4u);
    EXPECT_EQ(last.failed, 2u);
    EXPECT_EQ(last.refused, 1u);
    EXPECT_EQ(last.running, 0u);
    EXPECT_EQ(last.left, 0u);
    EXPECT_EQ(last.remainingSeconds, 0);

    std::map<int32_t, JobOutcome> ended;
    for (const BatchRun::Ended& item : run.takeEnded()) ended[item.item.index] = item.outcome;
    // Stops here on a wrong count, because the lookups below would quietly insert an empty outcome
    // for a missing index.
    ASSERT_EQ(ended.size(), 7u);
    EXPECT_EQ(ended[1].reason, "no space left on device");
    EXPECT_EQ(ended[4].kind, OutcomeKind::Failed);
    // The runner's exception ends only its own item, and its text becomes the reason.
    EXPECT_EQ(ended[4].reason, "no memory left");
    EXPECT_TRUE(run.takeEnded().empty()) << "each ended item is handed over once";
    // A failure worth retrying outweighs a refusal.
    EXPECT_EQ(run.finish(false), 1);

    const Journal lines = readJournal(dir.file("journal.log"));
    EXPECT_EQ(lines.statuses, (std::map<int, std::string>{{0, "finished"},
                                                          {1, "failed"},
                                                          {2, "finished"},
                                                          {3, "finished"},
                                                          {4, "failed"},
                                                          {5, "finished"},
                                                          {6, "refused"}}));
    // Each item carries its own status: 0 finished, 1 failed, 3 refused. The summary carries the
    // batch's, which is 1 here.
    EXPECT_EQ(lines.exits,
              (std::map<int, int>{{0, 0}, {1, 1}, {2, 0}, {3, 0}, {4, 1}, {5, 0}, {6, 3}}));
    EXPECT_EQ(lines.summary["counts"], nlohmann::json({{"finished", 4},
                                                       {"skipped", 0},
                                                       {"failed", 2},
                                                       {"refused", 1},
                                                       {"cancelled", 0},
                                                       {"not-started", 0}}));
    EXPECT_EQ(lines.summary["exit"], 1);
}

// A cancel stops the running items, starts no other, and journals the rest as not started.
TEST(BatchRun, ACancelStopsTheRunningItemsAndStartsNoOther) {
    TempDir dir;
    HeldRunner runner;
    BatchJournal journal(dir.file("journal.log"));
    BatchRun run(itemsNamed(dir, {"a", "b", "c", "d", "e"}), runner, &journal, {2, false, {}});
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(runner.waitForRunning(2));
    // Nobody calls release in this test, so only the cancel callback can wake the two held items.
    // A cancel that did not reach them would run into the hang limit.
    run.cancel();
    ASSERT_TRUE(run.waitForEnd(kHangLimit)) << "a cancel must end the batch";
    EXPECT_EQ(runner.runs().size(), 2u) << "no item starts after the cancel";
    const BatchRun::Snapshot last = run.snapshot();
    EXPECT_EQ(last.cancelled, 2u);
    // Items that never started stay counted as left after the end: 2 cancelled + 3 left = 5.
    EXPECT_EQ(last.left, 3u);
    EXPECT_EQ(last.running, 0u);
    EXPECT_EQ(run.finish(true), 130);
    const Journal lines = readJournal(dir.file("journal.log"));
    EXPECT_EQ(lines.statuses, (std::map<int, std::string>{{0, "cancelled"},
                                                          {1, "cancelled"},
                                                          {2, "not-started"},
                                                          {3, "not-started"},
                                                          {4, "not-started"}}));
    for (const auto& [index, exit] : lines.exits) EXPECT_EQ(exit, 130) << index;
    EXPECT_EQ(lines.summary["counts"]["cancelled"], 2);
    EXPECT_EQ(lines.summary["counts"]["not-started"], 3);
    EXPECT_EQ(lines.summary["exit"], 130);
}

// A journal that fails ends the run with the journal's status, whenever it fails.
TEST(BatchRun, AJournalThatCannotBeWrittenEndsTheRun) {
    TempDir dir;
    HeldRunner runner;
    // Released beforehand, so no item holds and the run goes through on its own.
    runner.release();
    // On Linux this device can be opened, but each write to it fails as if the disk were full. The
    // failure therefore comes with a record and not at the opening.
    BatchJournal journal("/dev/full");
    ASSERT_TRUE(journal.open()) << journal.error();
    BatchRun run(itemsNamed(dir, {"a", "b", "c"}), runner, &journal, {1, false, {}});
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForEnd(kHangLimit));
    EXPECT_TRUE(run.journalFailed());
    // With one job, the first item ends before the second may start, so its failed record stops
    // the other two.
    EXPECT_EQ(runner.runs().size(), 1u) << "no item starts once the journal failed";
    EXPECT_EQ(run.finish(false), 2);
    EXPECT_NE(journal.error().find("cannot write the journal"), std::string::npos);
}

TEST(BatchRun, ACancelBeforeTheStartRunsNothing) {
    TempDir dir;
    HeldRunner runner;
    BatchRun run(itemsNamed(dir, {"a", "b"}), runner, nullptr, {2, false, {}});
    // The cancel must be remembered until the start: start still succeeds, but both items stay
    // left. The null journal shows that a run needs none.
    run.cancel();
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForEnd(kHangLimit));
    EXPECT_TRUE(runner.runs().empty());
    EXPECT_EQ(run.snapshot().left, 2u);
}

TEST(BatchRun, AnEmptyBatchEndsAtOnce) {
    TempDir dir;
    HeldRunner runner;
    BatchRun run({}, runner, nullptr, {4, false, {}});
    ASSERT_TRUE(run.start());
    // A limit of zero allows no waiting, so the batch must already have ended when start returns.
    EXPECT_TRUE(run.waitForEnd(0ms));
    EXPECT_EQ(run.finish(false), 0);
}

}  // namespace
