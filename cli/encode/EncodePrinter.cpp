/*
 * Turns what an encode session reports into standard error lines, machine-readable blocks and a
 * closing message. Every progress call refreshes one snapshot of figures, kept between calls,
 * while the terminal line and the report each hold back their own output. The end of the job
 * reuses that snapshot, so a cancelled job still closes its report with the last position it
 * reached. A report is optional and belongs to the caller, who must keep it alive as long as this
 * object.
 */
#include "cli/encode/EncodePrinter.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "report/ClockTime.h"
#include "report/OutcomeText.h"

namespace {

using Outcome = EncodeSession::Outcome;

void complain(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
}

}  // namespace

EncodePrinter::EncodePrinter(std::string sourceAsGiven, std::string outputPath, bool overwrite,
                             bool quiet, ProgressReport* report)
    : source_(std::move(sourceAsGiven)),
      output_(std::move(outputPath)),
      overwrite_(overwrite),
      quiet_(quiet),
      terminal_(::isatty(STDERR_FILENO)),
      report_(report) {}

bool EncodePrinter::mayReplace(const std::string&) {
    return overwrite_;
}

void EncodePrinter::progress(const EncodeSession::Progress& progress) {
    // Past the last profile body only the seek indexes and the header are left: nothing to show.
    if (progress.streamIndex >= progress.streamCount) return;
    const int64_t now = std::time(nullptr);
    // The clock display is created on the first call and backdated: at time 1000 with 4 seconds
    // elapsed it starts from 996.
    if (!display_) display_.emplace(now - static_cast<int64_t>(progress.elapsedSeconds));
    const JobProgress::Display shown =
        display_->update(progress.streamPercent, progress.streamIndex, progress.streamCount,
                         progress.jobPercent, now);
    showLine(shown.status + "  Elapsed " + FormatClockTime(shown.elapsed) + "  Remaining " +
                 FormatClockTime(shown.remaining),
             now);

    // Stream numbers start at 1 here, so index 0 of 3 is reported as stream 1 of 3.
    latest_.stream = std::min(progress.streamIndex + 1, progress.streamCount);
    latest_.streams = progress.streamCount;
    latest_.streamPercent = progress.streamPercent;
    latest_.percent = progress.jobPercent;
    latest_.elapsedSeconds = static_cast<int32_t>(progress.elapsedSeconds);
    latest_.remainingSeconds = shown.remaining;
    latest_.bytesWritten = progress.bytesWritten;
    // At most one block a second, like the terminal line.
    if (report_ && now != lastReport_) {
        report_->write(latest_);
        lastReport_ = now;
    }
}

void EncodePrinter::showLine(const std::string& line, int64_t now) {
    if (quiet_) return;
    if (terminal_) {
        // Padding to 72 columns wipes the tail of a longer line drawn before, since the carriage
        // return erases nothing.
        std::fprintf(stderr, "\r%-72s", line.c_str());
        drawn_ = true;
    } else if (now - lastLine_ >= 5) {
        // Without a terminal the text cannot be redrawn, so lines come at least 5 seconds apart.
        // The first appears at once because lastLine_ starts at 0.
        std::fprintf(stderr, "%s\n", line.c_str());
        lastLine_ = now;
    }
}

void EncodePrinter::finished(const Outcome& outcome) {
    // Leaves the redrawn line first, or the outcome would be printed over it.
    if (drawn_) std::fprintf(stderr, "\n");
    drawn_ = false;
    if (report_) reportEnd(outcome);
    if (outcome.kind != OutcomeKind::Finished) {
        complain(OutcomeText::explanation(outcome, source_));
        return;
    }
    std::printf("Finished encoding %s: %d profile(s), total time %s\n", output_.c_str(),
                outcome.profileCount,
                FormatClockTime(static_cast<int32_t>(outcome.seconds)).c_str());
    for (const OutcomeText::PageLine& line : OutcomeText::pageLines(outcome)) {
        if (line.problem) {
            complain(line.text);
        } else {
            std::printf("%s\n", line.text.c_str());
        }
    }
}

// Needs a report, which finished() checks. Percentages are forced to 100 only for a finished job,
// since the last update may have come earlier.
void EncodePrinter::reportEnd(const Outcome& outcome) {
    latest_.elapsedSeconds = static_cast<int32_t>(outcome.seconds);
    latest_.remainingSeconds = 0;
    latest_.bytesWritten = outcome.bytesWritten;
    if (outcome.kind == OutcomeKind::Finished) {
        latest_.stream = latest_.streams = outcome.profileCount;
        latest_.percent = latest_.streamPercent = 100;
    }
    report_->end(latest_, OutcomeText::word(outcome.kind));
}
