/*
 * Takes each item through one path on a scheduler thread: stale parts are removed, the item is
 * planned and perhaps encoded, the result is journalled, then it is counted and queued for the
 * front end. Worker threads and the polling caller meet in the counters, percentages and ended
 * list, which mutex_ guards. The journal and the runner are called without that lock held. start()
 * comes first, and finish() only after the workers have ended, since it treats the positions not
 * taken by then as final.
 */
#include "batch/BatchRun.h"

#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <system_error>

#include "batch/BatchPlan.h"
#include "report/OutcomeText.h"

namespace {

using WallClock = BatchJournal::WallClock;

// Gives 0 when the file cannot be examined, the same as for an empty file.
int64_t sizeOf(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
}

// The steady clock keeps durations right when the system time is changed during a run; the wall
// clock is kept for journal times.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Builds the outcome of an item that ends before its job runs, hence the fixed Paths step.
JobOutcome ended(OutcomeKind kind, std::string reason) {
    JobOutcome outcome;
    outcome.kind = kind;
    outcome.step = JobOutcome::Step::Paths;
    outcome.reason = std::move(reason);
    return outcome;
}

// A folder that cannot be made for a reason that stays (no permission, a file in the way) refuses
// the item; a passing one (a full disk, a lost server) fails it, so that a retry may succeed.
OutcomeKind kindOfFolderError(const std::error_code& error) {
    switch (error.value()) {
        case EACCES:
        case EPERM:
        case EROFS:
        case ENOTDIR:
        case EEXIST:
        case ENAMETOOLONG:
        case ELOOP:
            return OutcomeKind::Refused;
        default:
            return OutcomeKind::Failed;
    }
}

}  // namespace

// The later initialisers read items_ and settings_, not the parameters, which have been moved from
// by then. This relies on both members being declared ahead of percent_ and scheduler_.
BatchRun::BatchRun(std::vector<BatchItem> items, BatchItemRunner& runner, BatchJournal* journal,
                   Settings settings)
    : items_(std::move(items)),
      runner_(runner),
      journal_(journal),
      settings_(std::move(settings)),
      started_(std::chrono::steady_clock::now()),
      wallStarted_(WallClock::now()),
      percent_(items_.size(), -1),
      scheduler_(settings_.jobs) {}

BatchRun::~BatchRun() {
    // Only asks for the stop; the waiting happens when scheduler_ is destroyed and joins its
    // threads.
    cancel();
}

bool BatchRun::start() {
    return scheduler_.start(items_.size(), [this](std::size_t position) { runItem(position); });
}

void BatchRun::cancel() {
    // The scheduler is stopped first, so a thread whose job is then cancelled finds no further
    // position to take.
    scheduler_.cancel();
    cancel_.cancel();
}

bool BatchRun::waitForEnd(std::chrono::milliseconds timeout) {
    return scheduler_.waitForEnd(timeout);
}

void BatchRun::checkJournal(bool written) {
    // Workers can fail to write at the same moment; the exchange lets only the first of them
    // cancel the run.
    if (written || journalFailed_.exchange(true)) return;
    // Work that cannot be recorded is work an operator cannot account for: stop here.
    cancel();
}

JobOutcome BatchRun::outcomeOf(const BatchItem& item, std::size_t position) {
    const BatchPlan plan = BatchPlan::of(item, settings_.force, settings_.madeSettings);
    switch (plan.action) {
        case BatchPlan::Action::Skip:
            return ended(OutcomeKind::Skipped, plan.reason);
        case BatchPlan::Action::Refuse:
            return ended(OutcomeKind::Refused, plan.reason);
        case BatchPlan::Action::Encode:
            break;
    }
    // A cancel may arrive after the position was taken. Items to skip or refuse have already
    // returned with their own outcome, so only one that would encode becomes cancelled here.
    if (cancel_.cancelled()) return ended(OutcomeKind::Cancelled, "");
    if (!plan.folderToMake.empty()) {
        // Made with 0777 less the user's umask, as mkdir -p would.
        std::error_code error;
        const auto folder = std::filesystem::path(item.settings.outputPath).parent_path();
        std::filesystem::create_directories(folder, error);
        if (error) {
            return ended(kindOfFolderError(error),
                         "cannot make the folder " + folder.string() + ": " + error.message());
        }
    }
    {
        // This lock ends before the job starts because the progress callback takes the same mutex,
        // which is not recursive. Setting 0 instead of -1 makes snapshot() count the item as a
        // whole one still to do.
        std::lock_guard<std::mutex> lock(mutex_);
        percent_[position] = 0;
        ++running_;
    }
    JobOutcome outcome;
    try {
        outcome = runner_.run(item, cancel_, [this, position](int32_t percent) {
            std::lock_guard<std::mutex> lock(mutex_);
            percent_[position] = percent;
        });
    } catch (const std::exception& error) {
        // An exception leaving a worker thread would end the whole process, so it becomes this
        // item's failure and the other items go on.
        outcome = JobOutcome();
        outcome.kind = OutcomeKind::Failed;
        outcome.step = JobOutcome::Step::Job;
        outcome.reason = error.what();
    }
    // All three change under one lock, so the estimate never counts the item both as running and
    // as worked.
    std::lock_guard<std::mutex> lock(mutex_);
    percent_[position] = -1;
    --running_;
    ++worked_;
    return outcome;
}

void BatchRun::runItem(std::size_t position) {
    const BatchItem& item = items_[position];
    const auto itemStart = std::chrono::steady_clock::now();
    const auto wallStart = WallClock::now();
    Ended end{item, {}, {}};
    // A line with a problem is going to be refused, so nothing is deleted on the strength of its
    // output path.
    if (item.problem.empty())
        end.removedParts = BatchStaleParts::removeFor(item.settings.outputPath);
    for (const BatchStaleParts::Removed& removed : end.removedParts) {
        if (journal_)
            checkJournal(journal_->recordRemovedPart(item, removed.path, removed.pid, wallStart));
    }
    end.outcome = outcomeOf(item, position);
    // Replaces any time the runner set, so that removing parts, planning and making folders are
    // included.
    end.outcome.seconds = secondsSince(itemStart);
    const bool hasOutput =
        end.outcome.kind == OutcomeKind::Finished || end.outcome.kind == OutcomeKind::Skipped;
    end.outcome.bytesWritten = hasOutput ? sizeOf(item.settings.outputPath) : 0;
    // Written before the item joins ended_, so whatever takeEnded() hands out has already gone to
    // the journal. Staying outside mutex_ keeps a slow disk from holding up snapshots.
    if (journal_)
        checkJournal(journal_->recordItem(item, end.outcome, wallStart, WallClock::now()));

    std::lock_guard<std::mutex> lock(mutex_);
    ++counts_[end.outcome.kind];
    exitStatus_ =
        OutcomeText::moreUrgent(exitStatus_, OutcomeText::batchExitStatus(end.outcome.kind));
    ended_.push_back(std::move(end));
}

BatchRun::Snapshot BatchRun::snapshot() const {
    Snapshot snapshot;
    // Read before the lock is taken, so it can be a moment older than the counts below.
    snapshot.left = scheduler_.notStarted();
    const double elapsed = secondsSince(started_);
    snapshot.elapsedSeconds = static_cast<int64_t>(elapsed);
    std::lock_guard<std::mutex> lock(mutex_);
    // Uses find because the map is const here and a kind that has not occurred has no entry.
    const auto count = [this](OutcomeKind kind) {
        const auto found = counts_.find(kind);
        return found == counts_.end() ? std::size_t{0} : found->second;
    };
    snapshot.skipped = count(OutcomeKind::Skipped);
    snapshot.done = count(OutcomeKind::Finished) + snapshot.skipped;
    snapshot.running = running_;
    snapshot.failed = count(OutcomeKind::Failed);
    snapshot.refused = count(OutcomeKind::Refused);
    snapshot.cancelled = count(OutcomeKind::Cancelled);
    // The pace of the work so far, in items' worth of encoding: skipped items cost next to
    // nothing, and a running item counts with the part it has done.
    double doneWork = static_cast<double>(worked_);
    double leftWork = static_cast<double>(snapshot.left);
    for (const int32_t percent : percent_) {
        if (percent < 0) continue;
        doneWork += percent / 100.0;
        leftWork += 1.0 - percent / 100.0;
    }
    // Waits for a twentieth of an item's work, which also rules out a division by zero.
    if (doneWork >= 0.05) {
        // With 60 seconds elapsed, two items worked, one running at 50 percent and three left,
        // doneWork is 2.5 and leftWork 3.5, which gives 84 seconds.
        snapshot.remainingSeconds = static_cast<int64_t>(elapsed * leftWork / doneWork + 0.5);
    }
    return snapshot;
}

std::vector<BatchRun::Ended> BatchRun::takeEnded() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Ended> ended;
    // The swap leaves ended_ empty, so each item is handed out once, and holds the lock only
    // briefly.
    ended.swap(ended_);
    return ended;
}

int BatchRun::finish(bool interrupted) {
    const std::size_t notStarted = scheduler_.notStarted();
    const auto now = WallClock::now();
    // Positions are taken in order, so the ones never taken are the last.
    for (std::size_t i = items_.size() - notStarted; i < items_.size(); ++i) {
        // The flag is tested on each pass, so the first failed write stops further attempts.
        if (journal_ && !journalFailed_) checkJournal(journal_->recordNotStarted(items_[i], now));
    }
    int status;
    BatchJournal::Summary summary;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        status = exitStatus_;
        for (const OutcomeKind kind :
             {OutcomeKind::Finished, OutcomeKind::Skipped, OutcomeKind::Failed,
              OutcomeKind::Refused, OutcomeKind::Cancelled}) {
            const auto found = counts_.find(kind);
            // Kinds that did not occur are entered as 0, so the summary has an entry for each of
            // the five.
            summary.counts[OutcomeText::word(kind)] = found == counts_.end() ? 0 : found->second;
        }
    }
    summary.counts[OutcomeText::kNotStarted] = notStarted;
    if (notStarted > 0) status = OutcomeText::moreUrgent(status, OutcomeText::kNotStartedStatus);
    if (interrupted) status = OutcomeText::moreUrgent(status, OutcomeText::Cancelled);
    if (journal_ && !journalFailed_) {
        summary.started = wallStarted_;
        summary.ended = now;
        summary.seconds = secondsSince(started_);
        summary.exitStatus = status;
        checkJournal(journal_->recordSummary(summary));
    }
    // Comes last because writing the summary can itself fail and set the flag.
    if (journalFailed_) status = OutcomeText::moreUrgent(status, OutcomeText::Usage);
    return status;
}
