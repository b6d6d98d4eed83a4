/*
 * Takes one batch item from its checks to the end of its encode. The paths are checked first, then
 * the source is probed for its size and acceptance, then the remaining settings are checked; a job
 * is set up and started after all of that. From there the method polls the runner and turns its
 * result into an outcome. The exit status is 0 when finished, 1 when failed, 2 when refused before
 * the start and 130 when cancelled.
 */
#include "cli/InterimItemRunner.h"

#include "container/ContainerWriter.h"
#include "job/JobInputValidator.h"
#include "job/JobRunner.h"
#include "job/JobSetup.h"
#include "job/SourceAcceptance.h"
#include "source/SourceMediaInfo.h"

namespace {

BatchOutcome ended(BatchOutcome::Status status, int32_t exitStatus, const std::string& reason) {
    BatchOutcome outcome;
    outcome.status = status;
    outcome.exitStatus = exitStatus;
    outcome.reason = reason;
    return outcome;
}

BatchOutcome refused(const std::string& reason) {
    return ended(BatchOutcome::Status::Failed, 2, reason);
}

}  // namespace

BatchOutcome InterimItemRunner::run(const BatchItem& item, BatchCancel& cancel,
                                    const Progress& progress) {
    JobSettings settings = item.settings;
    const JobInputValidator validator(settings);
    if (auto issue = validator.checkPaths()) return refused(issue->message);
    {
        // The probe has its own block, so it is destroyed before the job is set up.
        SourceMediaInfo info(settings.sourcePath);
        settings.sourceWidth = info.getWidth();
        settings.sourceHeight = info.getHeight();
        info.releaseDetector();
        if (!SourceAcceptance::accepts(info)) {
            return refused("Cannot encode " + settings.sourcePath + ": " +
                           SourceAcceptance::refusalReason(info));
        }
    }
    if (auto issue = validator.checkRest()) return refused(issue->message);
    if (cancel.cancelled()) {
        return ended(BatchOutcome::Status::Cancelled, 130, "Encoding Canceled");
    }
    JobSetup setup;
    JobRunner runner(setup.SetUpEncodingJob(settings));
    // Declared after runner, so it is destroyed first, while the runner its callback refers to
    // still exists.
    BatchCancel::Registration registration(cancel, [&runner] { runner.cancel(); });
    if (!runner.start()) return ended(BatchOutcome::Status::Failed, 1, "Can't create thread!");
    // Each wait that runs out after 200 ms reports progress once, so a job that ends sooner
    // reports none.
    while (!runner.waitForEnd(std::chrono::milliseconds(200))) {
        progress(runner.snapshot().jobPercent);
    }
    switch (runner.result()) {
        case ContainerJob::Result::Finished:
            return ended(BatchOutcome::Status::Finished, 0, "");
        case ContainerJob::Result::Cancelled:
            return ended(BatchOutcome::Status::Cancelled, 130, "Encoding Canceled");
        case ContainerJob::Result::Failed:
            break;
    }
    return ended(BatchOutcome::Status::Failed, 1, "Encoding failed: " + runner.reason());
}
