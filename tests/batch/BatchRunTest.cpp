// A batch as it runs, with a stand-in for the encoding job: how many items run at once, that
// each runs once, what a cancel stops and what it keeps, and what the journal and the counts
// say. Outputs are in a fresh folder, so no item is skipped as done.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "batch/BatchRun.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr auto kHangLimit = 60s * 8;
#else
constexpr auto kHangLimit = 60s;
#endif

// Items hold until the test lets them go or the batch is cancelled; item names that begin with
// "fail" fail, "throw" throws.
class HeldRunner : public BatchItemRunner {
public:
    BatchOutcome run(const BatchItem& item, BatchCancel& cancel,
                     const Progress& progress) override {
        progress(50);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++running_;
            ++runs_[item.index];
            mostAtOnce_ = std::max(mostAtOnce_, running_);
            changed_.notify_all();
        }
        bool cancelled = false;
        {
            BatchCancel::Registration registration(cancel, [this] {
                std::lock_guard<std::mutex> lock(mutex_);
                stopped_ = true;
                changed_.notify_all();
            });
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return released_ || stopped_; });
            cancelled = stopped_;
            --running_;
        }
        const std::string name = item.settings.sourcePath;
        if (name.find("throw") != std::string::npos) throw std::runtime_error("no memory left");
        BatchOutcome outcome;
        if (cancelled) {
            outcome.status = BatchOutcome::Status::Cancelled;
            outcome.exitStatus = 130;
            outcome.reason = "Encoding Canceled";
        } else if (name.find("fail") != std::string::npos) {
            outcome.status = BatchOutcome::Status::Failed;
            outcome.exitStatus = 1;
            outcome.reason = "Encoding failed: no space left on device";
        } else {
            outcome.status = BatchOutcome::Status::Finished;
            outcome.exitStatus = 0;
        }
        return outcome;
    }

    // Waits until n items run at once; false at the hang limit.
    bool waitForRunning(int n) {
        std::unique_lock<std::mutex> lock(mutex_);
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
    std::map<int32_t, int> runs() {
        std::lock_guard<std::mutex> lock(mutex_);
        return runs_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int running_ = 0;
    int mostAtOnce_ = 0;
    bool released_ = false;
    bool stopped_ = false;
    std::map<int32_t, int> runs_;
};

std::vector<BatchItem> itemsNamed(const TempDir& dir, const std::vector<std::string>& names) {
    std::vector<BatchItem> items;
    for (const std::string& name : names) {
        BatchItem item;
        item.index = static_cast<int32_t>(items.size());
        item.line = item.index + 1;
        item.settings.sourcePath = dir.file(name + ".avi");
        item.settings.outputPath = dir.file(name + ".acf");
        items.push_back(item);
    }
    return items;
}

std::map<int, std::string> journalStatuses(const std::string& path) {
    std::map<int, std::string> statuses;
    std::stringstream lines(readFile(path));
    std::string line;
    while (std::getline(lines, line)) {
        const auto record = nlohmann::json::parse(line);
        EXPECT_EQ(statuses.count(record["index"]), 0u) << "recorded twice: " << line;
        statuses[record["index"]] = record["status"];
    }
    return statuses;
}

TEST(BatchRun, RunsAsManyItemsAtOnceAsJobsAndEachOnce) {
    TempDir dir;
    HeldRunner runner;
    BatchJournal journal(dir.file("journal.log"));
    BatchRun run(itemsNamed(dir, {"a", "fail-b", "c", "d", "throw-e", "f", "g"}), runner, &journal,
                 {3, false});
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(runner.waitForRunning(3));
    const BatchRun::Snapshot early = run.snapshot();
    EXPECT_EQ(early.running, 3u);
    EXPECT_EQ(early.left, 4u);
    EXPECT_EQ(early.done, 0u);
    EXPECT_GE(early.remainingSeconds, 0) << "three halves done give a pace";
    runner.release();
    ASSERT_TRUE(run.waitForEnd(kHangLimit));

    EXPECT_EQ(runner.mostAtOnce(), 3);
    const auto runs = runner.runs();
    EXPECT_EQ(runs.size(), 7u);
    for (const auto& [index, count] : runs) EXPECT_EQ(count, 1) << index;
    const BatchRun::Snapshot last = run.snapshot();
    EXPECT_EQ(last.done, 5u);
    EXPECT_EQ(last.failed, 2u);
    EXPECT_EQ(last.running, 0u);
    EXPECT_EQ(last.left, 0u);
    EXPECT_EQ(last.remainingSeconds, 0);

    std::map<int32_t, BatchOutcome> ended;
    for (const BatchRun::Ended& item : run.takeEnded()) ended[item.item.index] = item.outcome;
    ASSERT_EQ(ended.size(), 7u);
    EXPECT_EQ(ended[1].reason, "Encoding failed: no space left on device");
    EXPECT_EQ(ended[4].status, BatchOutcome::Status::Failed);
    EXPECT_EQ(ended[4].exitStatus, 1);
    EXPECT_EQ(ended[4].reason, "Encoding failed: no memory left");
    EXPECT_TRUE(run.takeEnded().empty()) << "each ended item is handed over once";

    const auto statuses = journalStatuses(dir.file("journal.log"));
    EXPECT_EQ(statuses.size(), 7u);
    EXPECT_EQ(statuses.at(0), "finished");
    EXPECT_EQ(statuses.at(1), "failed");
    EXPECT_EQ(statuses.at(4), "failed");
}

TEST(BatchRun, ACancelStopsTheRunningItemsAndStartsNoOther) {
    TempDir dir;
    HeldRunner runner;
    BatchJournal journal(dir.file("journal.log"));
    BatchRun run(itemsNamed(dir, {"a", "b", "c", "d", "e"}), runner, &journal, {2, false});
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(runner.waitForRunning(2));
    run.cancel();
    ASSERT_TRUE(run.waitForEnd(kHangLimit)) << "a cancel must end the batch";
    EXPECT_EQ(runner.runs().size(), 2u) << "no item starts after the cancel";
    const BatchRun::Snapshot last = run.snapshot();
    EXPECT_EQ(last.cancelled, 2u);
    EXPECT_EQ(last.left, 3u);
    EXPECT_EQ(last.running, 0u);
    const auto statuses = journalStatuses(dir.file("journal.log"));
    EXPECT_EQ(statuses, (std::map<int, std::string>{{0, "cancelled"}, {1, "cancelled"}}));
}

TEST(BatchRun, ACancelBeforeTheStartRunsNothing) {
    TempDir dir;
    HeldRunner runner;
    BatchRun run(itemsNamed(dir, {"a", "b"}), runner, nullptr, {2, false});
    run.cancel();
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForEnd(kHangLimit));
    EXPECT_TRUE(runner.runs().empty());
    EXPECT_EQ(run.snapshot().left, 2u);
}

TEST(BatchRun, AnEmptyBatchEndsAtOnce) {
    TempDir dir;
    HeldRunner runner;
    BatchRun run({}, runner, nullptr, {4, false});
    ASSERT_TRUE(run.start());
    EXPECT_TRUE(run.waitForEnd(0ms));
}

}  // namespace
