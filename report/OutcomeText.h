#pragma once

#include <string>
#include <vector>

#include "base/OutcomeKind.h"
#include "job/JobOutcome.h"

// What a job's outcome says to people and to scripts: the word for its kind, the exit status of
// the program that ran it, the one line that explains it and the page step's lines. The encoder,
// the batch and its journal all read them here, from one table, so they cannot drift apart.
namespace OutcomeText {

// Exit statuses. The encoder: 0 finished, 1 failed, 2 usage or a refused input, 130 cancelled.
// The batch tells a scheduler what a retry can do: 1 an item failed and may succeed when run
// again, 3 an input was refused and will be refused again, 2 usage, a manifest that cannot be
// read as a whole, or a journal that cannot be written.
enum ExitStatus { Finished = 0, Failed = 1, Usage = 2, Refused = 3, Cancelled = 130 };

// "finished", "cancelled", "failed", "refused" or "skipped".
const char* word(OutcomeKind kind);
// What the encoder exits with for its one job.
int encoderExitStatus(OutcomeKind kind);
// What a batch item ends with, in the journal and as the status of a one-item array task.
int batchExitStatus(OutcomeKind kind);
// The journal's word for an item a cancelled batch never started, and its status.
constexpr char kNotStarted[] = "not-started";
constexpr int kNotStartedStatus = Cancelled;
// Of two batch statuses, the one a whole run reports: usage or journal (2) before a cancel
// (130), a failure worth retrying (1) before a refusal (3), and any of them before success.
int moreUrgent(int a, int b);

// Why a job did not finish, as one line for standard error; empty when it finished.
std::string explanation(const JobOutcome& outcome, const std::string& sourceAsGiven);

struct PageLine {
    std::string text;
    bool problem;  // for standard error; the pages written go to standard output
};
// What the page step has to say, page by page: its problems, then the page written. A missing
// player file does not undo the encoding, so none of these changes the status.
std::vector<PageLine> pageLines(const JobOutcome& outcome);

}  // namespace OutcomeText
