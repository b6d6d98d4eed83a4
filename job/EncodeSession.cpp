/*
 * Takes one encoding request through its checks, set-up, run and page writing, and records the
 * result in outcome_. start() works through the steps in order and leaves through end() at the
 * first that refuses, fails or finds a cancel; otherwise it hands the container to a JobRunner.
 * poll() then reports snapshots until the runner has ended, collects its result and calls end() as
 * well. Every path to an outcome thus passes through end(), which notifies the observer.
 */
#include "job/EncodeSession.h"

#include <algorithm>
#include <exception>
#include <new>
#include <utility>

#include "container/ContainerWriter.h"
#include "job/JobSetup.h"
#include "source/SourceMediaInfo.h"

EncodeSession::EncodeSession(Request request, Observer& observer)
    : request_(std::move(request)), observer_(observer) {
    // Read from request_, because the parameter has already been moved from.
    outcome_.outputPath = request_.settings.outputPath;
}

EncodeSession::~EncodeSession() {
    // The runner's destructor cancels and waits; the handle must not reach it any more.
    cancel_->setTarget(nullptr);
}

void EncodeSession::cancel() {
    cancel_->cancel();
}

EncodeSession::Outcome EncodeSession::run() {
    if (!start()) return outcome_;
    do {
        // Woken early by the job's end, a cancel included.
        runner_->waitForEnd(kProgressInterval);
    } while (poll());
    return outcome_;
}

bool EncodeSession::start() {
    // A repeated call starts nothing; it only tells whether the session is still open.
    if (started_) return !ended_;
    started_ = true;
    const JobSettings& settings = request_.settings;
    const JobInputValidator validator(settings);

    if (cancel_->cancelled()) return end(OutcomeKind::Cancelled, Step::Paths);
    if (const auto paths = validator.checkPaths(); !paths) {
        outcome_.messageStyle = paths.error().style;
        return end(OutcomeKind::Refused, Step::Paths, paths.error().message);
    }

    // The one probe of the job: what it found goes on to the set-up and the profiles.
    std::shared_ptr<const SourceMediaInfo> probe = request_.sourceProbe;
    if (!probe) {
        auto made = std::make_shared<SourceMediaInfo>(settings.sourcePath);
        made->releaseDetector();
        probe = std::move(made);
    }
    // Tested before the acceptance, so a cancel given during the probe is reported as Cancelled
    // even if the source would be refused.
    if (cancel_->cancelled()) return end(OutcomeKind::Cancelled, Step::Source);
    const SourceAcceptance::Refusal refusal = SourceAcceptance::refusalOf(*probe);
    if (refusal != SourceAcceptance::Refusal::None) {
        outcome_.sourceRefusal = refusal;
        return end(OutcomeKind::Refused, Step::Source, SourceAcceptance::refusalReason(*probe));
    }

    if (validator.outputExists() && !observer_.mayReplace(settings.outputPath)) {
        return end(OutcomeKind::Refused, Step::Overwrite,
                   "Output video file already exists: " + settings.outputPath);
    }
    // The observer's answer may take a while, so a cancel given meanwhile is caught before the
    // settings are checked.
    if (cancel_->cancelled()) return end(OutcomeKind::Cancelled, Step::Overwrite);

    auto checked = validator.validate(std::move(probe));
    if (!checked) {
        outcome_.messageStyle = checked.error().style;
        return end(OutcomeKind::Refused, Step::Settings, checked.error().message);
    }
    job_.emplace(std::move(*checked));
    outcome_.profileCount = job_->profileCount();
    outcome_.playerPicture = job_->geometry().largestPicture(job_->profiles());
    // Width and height are raised separately: a 320x240 picture with a minimum of 432x180 gives
    // 432x240.
    outcome_.playerPicture.width =
        std::max(outcome_.playerPicture.width, request_.pagePlayerAtLeast.width);
    outcome_.playerPicture.height =
        std::max(outcome_.playerPicture.height, request_.pagePlayerAtLeast.height);

    std::unique_ptr<ContainerWriter> container;
    try {
        JobSetup setup;
        setup.setThreads(request_.threads);
        setup.setSinglePass(request_.singlePassVideo);
        container = setup.SetUpEncodingJob(*job_);
    } catch (const std::bad_alloc&) {
        return end(OutcomeKind::Failed, Step::SetUp, "out of memory");
    } catch (const std::exception& error) {
        return end(OutcomeKind::Failed, Step::SetUp, error.what());
    }
    // A cancel during the set-up ends here, and the container is released unused.
    if (cancel_->cancelled()) return end(OutcomeKind::Cancelled, Step::Job);

    runner_ = std::make_unique<JobRunner>(std::move(container));
    jobStart_ = std::chrono::steady_clock::now();
    if (!runner_->start()) {
        runner_.reset();
        return end(OutcomeKind::Failed, Step::Start, "Can't create thread!");
    }
    // From here a cancel reaches the running job, also one that came in the meantime.
    JobRunner* runner = runner_.get();
    // The raw pointer stays valid because both poll() and the destructor clear this target before
    // the runner is destroyed.
    cancel_->setTarget([runner] { runner->cancel(); });
    return true;
}

bool EncodeSession::poll() {
    if (ended_ || !runner_) return false;
    const JobRunner::Snapshot snapshot = runner_->snapshot();
    if (!snapshot.ended) {
        // After a cancel the session goes on polling, without progress reports, until the runner
        // has really ended.
        if (!cancel_->cancelled()) observer_.progress(progressOf(snapshot));
        return true;
    }
    outcome_.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - jobStart_).count();
    outcome_.bytesWritten = snapshot.bytesWritten;
    // Must precede the reset below: it waits for a cancel that is still inside the runner and
    // keeps later ones away from it.
    cancel_->setTarget(nullptr);
    // Result and reason are fetched now, since the runner is about to be destroyed.
    const OutcomeKind kind = runner_->result();
    std::string reason = kind == OutcomeKind::Failed ? runner_->reason() : std::string();
    // The job's threads and files are gone before anyone hears of its end.
    runner_.reset();
    // Pages come before end(), so that the outcome given to the observer already includes them.
    if (kind == OutcomeKind::Finished && request_.writePages) writePages();
    end(kind, Step::Job, std::move(reason));
    return false;
}

EncodeSession::Progress EncodeSession::progressOf(const JobRunner::Snapshot& snapshot) const {
    Progress progress;
    progress.streamIndex = snapshot.streamIndex;
    progress.streamCount = snapshot.streamCount;
    progress.streamPercent = snapshot.streamPercent;
    progress.jobPercent = snapshot.jobPercent;
    progress.bytesWritten = snapshot.bytesWritten;
    progress.elapsedSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - jobStart_).count();
    return progress;
}

void EncodeSession::writePages() {
    HtmlPageRequest page;
    page.outputPath = job_->outputPath();
    // Only the Modem and LoFi choices are passed on; HiFi counts solely through the largest
    // picture size.
    page.modemSelected = job_->profiles()[0];
    page.lofiSelected = job_->profiles()[1];
    page.graphicToolBar = request_.graphicToolBar;
    page.largestWidth = outcome_.playerPicture.width;
    page.largestHeight = outcome_.playerPicture.height;
    page.applicationDirectory = request_.playerFilesDirectory;
    outcome_.pagesAsked = true;
    outcome_.pages = PageStep().write(page);
}

// Returns false in every case, so that start() can leave with its result directly. ended_ is set
// before the observer is called, which therefore sees a finished session if it asks.
bool EncodeSession::end(OutcomeKind kind, Step step, std::string reason) {
    outcome_.kind = kind;
    outcome_.step = step;
    outcome_.reason = std::move(reason);
    ended_ = true;
    observer_.finished(outcome_);
    return false;
}
