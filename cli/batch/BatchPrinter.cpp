/*
 * Writes a batch's messages so that a status line redrawn in place does not mix with lasting
 * lines. progress() leaves the cursor on that line and sets drawn_, and the methods that print
 * something lasting call clearLine() first. Without a terminal the line is written plainly and
 * drawn_ stays false, so clearing does nothing.
 */
#include "cli/batch/BatchPrinter.h"

#include <unistd.h>

#include <cinttypes>

#include "report/ClockTime.h"
#include "report/OutcomeText.h"

BatchPrinter::BatchPrinter(bool quiet) : quiet_(quiet), terminal_(::isatty(STDERR_FILENO)) {}

std::string BatchPrinter::progressLine(const BatchRun::Snapshot& snapshot) {
    std::string line =
        std::to_string(snapshot.done) + " done, " + std::to_string(snapshot.running) +
        " running, " + std::to_string(snapshot.failed) + " failed, " +
        (snapshot.refused > 0 ? std::to_string(snapshot.refused) + " refused, " : "") +
        std::to_string(snapshot.left) + " left";
    if (snapshot.remainingSeconds >= 0) {
        line +=
            ", remaining about " + FormatClockTime(static_cast<int32_t>(snapshot.remainingSeconds));
    }
    return line;
}

void BatchPrinter::clearLine() {
    if (!drawn_) return;
    // 72 blanks between two carriage returns wipe the width that progress() pads to and bring the
    // cursor back to the start.
    std::fprintf(stderr, "\r%72s\r", "");
    drawn_ = false;
}

void BatchPrinter::progress(const BatchRun::Snapshot& snapshot) {
    if (quiet_) return;
    const std::string line = progressLine(snapshot);
    if (terminal_) {
        std::fprintf(stderr, "\r%-72s", line.c_str());
        drawn_ = true;
    } else if (lastLine_ < 0 || snapshot.elapsedSeconds - lastLine_ >= 5) {
        // The first call prints at once, as lastLine_ starts at -1. After that 5 seconds must
        // pass: a line at 10 s is followed by none at 14 s and one at 15 s.
        std::fprintf(stderr, "%s\n", line.c_str());
        lastLine_ = snapshot.elapsedSeconds;
    }
}

void BatchPrinter::ended(const BatchRun::Ended& ended) {
    clearLine();
    const JobOutcome& outcome = ended.outcome;
    const std::string item = "item " + std::to_string(ended.item.index) + " (line " +
                             std::to_string(ended.item.line) + ")";
    for (const BatchStaleParts::Removed& removed : ended.removedParts) {
        std::printf("%s: removed %s, left by process %ld, which is gone\n", item.c_str(),
                    removed.path.c_str(), removed.pid);
    }
    const std::string head =
        item + " " + OutcomeText::word(outcome.kind) + ": " + ended.item.settings.outputPath;
    switch (outcome.kind) {
        case OutcomeKind::Finished:
            // Adding 0.5 before the cast rounds to the nearest second: 12.6 becomes 13.
            std::printf("%s (%s, %" PRId64 " bytes)\n", head.c_str(),
                        FormatClockTime(static_cast<int32_t>(outcome.seconds + 0.5)).c_str(),
                        outcome.bytesWritten);
            break;
        case OutcomeKind::Skipped:
            std::printf("%s (%s)\n", head.c_str(), outcome.reason.c_str());
            break;
        default:
            // Flushed before the write to standard error, so the lines keep their order when both
            // streams go to the same place.
            std::fflush(stdout);
            std::fprintf(stderr, "%s: %s\n", head.c_str(),
                         OutcomeText::explanation(outcome, ended.item.settings.sourcePath).c_str());
            break;
    }
    for (const OutcomeText::PageLine& line : OutcomeText::pageLines(outcome)) {
        std::printf("  %s\n", line.text.c_str());
    }
    // Standard output is usually buffered in blocks when it is a file or a pipe; the flush lets a
    // reader see each item as it ends.
    std::fflush(stdout);
}

void BatchPrinter::problem(const std::string& message) {
    clearLine();
    std::fprintf(stderr, "ardentcast-batch: %s\n", message.c_str());
}

void BatchPrinter::summary(const BatchRun::Snapshot& snapshot, bool cancelled) {
    clearLine();
    // done includes the skipped items: 10 done with 4 skipped print as 6 finished.
    std::printf(
        "%s: %zu finished, %zu skipped, %zu failed, %zu refused, %zu cancelled, %zu not "
        "started; total time %s\n",
        cancelled ? "Batch cancelled" : "Batch done", snapshot.done - snapshot.skipped,
        snapshot.skipped, snapshot.failed, snapshot.refused, snapshot.cancelled, snapshot.left,
        FormatClockTime(static_cast<int32_t>(snapshot.elapsedSeconds)).c_str());
}
