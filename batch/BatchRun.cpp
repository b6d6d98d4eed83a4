#include "batch/BatchRun.h"

#include <sys/stat.h>

#include <exception>

#include "batch/BatchResume.h"

namespace {

int64_t sizeOf(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

BatchRun::BatchRun(std::vector<BatchItem> items, BatchItemRunner& runner, BatchJournal* journal,
                   const Settings& settings)
    : items_(std::move(items)),
      runner_(runner),
      journal_(journal),
      settings_(settings),
      started_(std::chrono::steady_clock::now()),
      percent_(items_.size(), -1),
      scheduler_(settings.jobs) {}

BatchRun::~BatchRun() {
    cancel();
}

bool BatchRun::start() {
    return scheduler_.start(items_.size(), [this](std::size_t position) { runItem(position); });
}

void BatchRun::cancel() {
    scheduler_.cancel();
    cancel_.cancel();
}

bool BatchRun::waitForEnd(std::chrono::milliseconds timeout) {
    return scheduler_.waitForEnd(timeout);
}

BatchOutcome BatchRun::outcomeOf(const BatchItem& item, std::size_t position) {
    const JobSettings& settings = item.settings;
    if (!settings_.force &&
        BatchResume::check(settings.sourcePath, settings.outputPath) == BatchResume::State::Done) {
        BatchOutcome outcome;
        outcome.status = BatchOutcome::Status::Skipped;
        outcome.exitStatus = 0;
        outcome.reason = "already complete";
        return outcome;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        percent_[position] = 0;
        ++running_;
    }
    BatchOutcome outcome;
    try {
        outcome = runner_.run(item, cancel_, [this, position](int32_t percent) {
            std::lock_guard<std::mutex> lock(mutex_);
            percent_[position] = percent;
        });
    } catch (const std::exception& error) {
        outcome.status = BatchOutcome::Status::Failed;
        outcome.exitStatus = 1;
        outcome.reason = std::string("Encoding failed: ") + error.what();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    percent_[position] = -1;
    --running_;
    ++worked_;
    return outcome;
}

void BatchRun::runItem(std::size_t position) {
    const BatchItem& item = items_[position];
    const auto itemStart = std::chrono::steady_clock::now();
    BatchOutcome outcome = outcomeOf(item, position);
    outcome.seconds = secondsSince(itemStart);
    const bool hasOutput = outcome.status == BatchOutcome::Status::Finished ||
                           outcome.status == BatchOutcome::Status::Skipped;
    outcome.bytes = hasOutput ? sizeOf(item.settings.outputPath) : 0;
    const bool journalFailed = journal_ && !journal_->record(item, outcome);

    std::lock_guard<std::mutex> lock(mutex_);
    switch (outcome.status) {
        case BatchOutcome::Status::Finished:
            ++finished_;
            break;
        case BatchOutcome::Status::Skipped:
            ++skipped_;
            break;
        case BatchOutcome::Status::Failed:
            ++failed_;
            break;
        case BatchOutcome::Status::Cancelled:
            ++cancelled_;
            break;
    }
    ended_.push_back({item, std::move(outcome), journalFailed});
}

BatchRun::Snapshot BatchRun::snapshot() const {
    Snapshot snapshot;
    snapshot.left = scheduler_.notStarted();
    const double elapsed = secondsSince(started_);
    snapshot.elapsedSeconds = static_cast<int64_t>(elapsed);
    std::lock_guard<std::mutex> lock(mutex_);
    snapshot.done = finished_ + skipped_;
    snapshot.skipped = skipped_;
    snapshot.running = running_;
    snapshot.failed = failed_;
    snapshot.cancelled = cancelled_;
    // The pace of the work so far, in items' worth of encoding: skipped items cost next to
    // nothing, and a running item counts with the part it has done.
    double doneWork = static_cast<double>(worked_);
    double leftWork = static_cast<double>(snapshot.left);
    for (const int32_t percent : percent_) {
        if (percent < 0) continue;
        doneWork += percent / 100.0;
        leftWork += 1.0 - percent / 100.0;
    }
    if (doneWork >= 0.05) {
        snapshot.remainingSeconds = static_cast<int64_t>(elapsed * leftWork / doneWork + 0.5);
    }
    return snapshot;
}

std::vector<BatchRun::Ended> BatchRun::takeEnded() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Ended> ended;
    ended.swap(ended_);
    return ended;
}
