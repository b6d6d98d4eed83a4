#pragma once

#include <string>
#include <vector>

#include "job/EncodeSession.h"

// What a session's outcome says to people and to scripts: the word for its status, the exit
// status of the program that ran it, the one line that explains it and the page step's lines.
// The encoder, the batch and its journal all read it here, so they cannot drift apart.
namespace OutcomeText {

enum ExitStatus { Finished = 0, Failed = 1, Refused = 2, Cancelled = 130 };

// "finished", "cancelled", "failed" or "refused".
const char* resultWord(EncodeSession::Status status);
// 0 finished, 1 failed, 2 refused, 130 cancelled.
int exitStatus(const EncodeSession::Outcome& outcome);
// Why a session did not finish, as one line for standard error; empty when it finished.
std::string explanation(const EncodeSession::Outcome& outcome, const std::string& sourceAsGiven);

struct PageLine {
    std::string text;
    bool problem;  // for standard error; the pages written go to standard output
};
// What the page step has to say, page by page: its problems, then the page written. A missing
// player file does not undo the encoding, so none of these changes the status.
std::vector<PageLine> pageLines(const EncodeSession::Outcome& outcome);

}  // namespace OutcomeText
