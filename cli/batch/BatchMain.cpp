// ardentcast-batch: many jobs from one manifest, side by side, resumable, one item at a time as
// an array task of a scheduler. Each item is one job with the encoder's own rules.

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "batch/BatchJournal.h"
#include "batch/BatchManifest.h"
#include "batch/BatchRun.h"
#include "batch/BatchScheduler.h"
#include "batch/BatchSelection.h"
#include "batch/SessionItemRunner.h"
#include "cli/CancelSignals.h"
#include "cli/ProgramStart.h"
#include "cli/batch/BatchDryRun.h"
#include "cli/batch/BatchOptions.h"
#include "cli/batch/BatchPrinter.h"
#include "report/OutcomeText.h"

namespace {

void complain(const std::string& message) {
    std::fprintf(stderr, "ardentcast-batch: %s\n", message.c_str());
}

// Errors as a compiler gives them, so an editor can jump to each.
void reportManifestErrors(const std::string& path, const BatchManifest& manifest) {
    // At 20 the list stops and the rest is just counted: 23 errors print 20 lines and then "3 more
    // errors".
    constexpr std::size_t kShown = 20;
    const auto& errors = manifest.errors();
    for (std::size_t i = 0; i < errors.size() && i < kShown; ++i) {
        const BatchManifest::Error& error = errors[i];
        if (error.line == 0) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), error.message.c_str());
        } else {
            std::fprintf(stderr, "%s:%d:%d: %s\n", path.c_str(), error.line, error.column,
                         error.message.c_str());
        }
    }
    if (errors.size() > kShown) {
        std::fprintf(stderr, "%s: %zu more errors\n", path.c_str(), errors.size() - kShown);
    }
    std::fprintf(stderr,
                 "ardentcast-batch: nothing was run; correct the manifest and start again\n");
}

// The journal and the runner are declared before run, which is handed both, so they are still
// there when run is destroyed. The status returned is the program's exit status.
int runBatch(const BatchOptions& options, std::vector<BatchItem> items, CancelSignals& signals) {
    std::optional<BatchJournal> journal;
    BatchRun::Settings settings;
    if (!options.logPath.empty()) {
        // Read before the journal is opened for this run, so the map holds what earlier runs
        // recorded. Without --log it stays empty and run gets a null journal.
        settings.madeSettings = BatchJournal::madeSettings(options.logPath);
        journal.emplace(options.logPath);
        if (!journal->open()) {
            complain(journal->error());
            return OutcomeText::Usage;
        }
    }
    settings.jobs = options.jobs > 0 ? options.jobs : BatchScheduler::defaultJobs();
    settings.force = options.force;
    SessionItemRunner runner;
    BatchRun run(std::move(items), runner, journal ? &*journal : nullptr, std::move(settings));
    BatchPrinter printer(options.quiet);

    // A signal that came while the manifest was read ends here, before any job starts.
    if (signals.interrupted()) return OutcomeText::Cancelled;
    if (!run.start()) {
        complain("Can't create thread!");
        return OutcomeText::Failed;
    }
    // The callback refers to the local run, so it must be taken away again before this function
    // returns; the early returns above come before it is set.
    signals.onInterrupt([&run] { run.cancel(); });
    bool ended = false;
    // Ended items are collected after the wait on the last pass too, so those that finish during
    // the final 250 ms still get their line. Progress is left out then, as the summary follows.
    while (!ended) {
        ended = run.waitForEnd(std::chrono::milliseconds(250));
        for (const BatchRun::Ended& item : run.takeEnded()) printer.ended(item);
        if (!ended) printer.progress(run.snapshot());
    }
    signals.onInterrupt(nullptr);
    const int status = run.finish(signals.interrupted());
    // A journal failure stops the batch as a signal does, so either one makes the summary say
    // cancelled.
    printer.summary(run.snapshot(), signals.interrupted() || run.journalFailed());
    if (run.journalFailed()) {
        // The journal is dereferenced here, which relies on journalFailed() being true only for a
        // run that was given one.
        printer.problem(journal->error() + "; the batch was stopped");
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything else, so that no thread can start without the signals blocked.
    CancelSignals signals;
    std::string error;
    const std::optional<BatchOptions> options = BatchOptions::parse(argc, argv, error);
    if (!options) return ProgramStart::usage("ardentcast-batch", error, BatchOptions::usage());
    if (options->version) return ProgramStart::version("ardentcast-batch");
    if (options->verbose) ProgramStart::showDiagnostics("ardentcast-batch");
    // The whole manifest has to be valid: one bad line ends the program before any item is
    // selected or run.
    const BatchManifest manifest = BatchManifest::read(options->manifest);
    if (!manifest.valid()) {
        reportManifestErrors(options->manifest, manifest);
        return OutcomeText::Usage;
    }
    const BatchSelection selection =
        BatchSelection::fromEnvironment(options->index, manifest.items().size());
    if (!selection.valid()) {
        complain(selection.error());
        return OutcomeText::Usage;
    }
    std::vector<BatchItem> items;
    if (selection.all()) {
        items = manifest.items();
    } else {
        items.push_back(manifest.items()[selection.index()]);
    }
    if (options->dryRun) {
        // A dry run reads the journal's earlier entries but does not open it for this run.
        return BatchDryRun::print(items, options->force,
                                  options->logPath.empty()
                                      ? std::map<std::string, std::string>()
                                      : BatchJournal::madeSettings(options->logPath));
    }
    const int status = runBatch(*options, std::move(items), signals);
    ProgramStart::stopDiagnostics();
    return status;
}
