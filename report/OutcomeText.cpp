/*
 * Turns a job's outcome into words, exit statuses and lines of text. word(), encoderExitStatus()
 * and batchExitStatus() read one row of kKinds, picked by the kind's number, so a new kind needs a
 * row at its enumerator's place. moreUrgent() ranks statuses by their position in kUrgency, not by
 * their value. explanation() and pageLines() only build text and leave the printing to the caller.
 */
#include "report/OutcomeText.h"

#include <cstddef>

namespace {

using Kind = OutcomeKind;
using Step = JobOutcome::Step;

// Every kind once, in the order of its enumerators, with its word and its exit statuses.
struct KindRow {
    Kind kind;
    const char* word;
    // The two statuses differ for a refusal alone: 2 from the encoder, 3 from the batch.
    int encoderExit;
    int batchExit;
};
constexpr KindRow kKinds[] = {
    {Kind::Finished, "finished", OutcomeText::Finished, OutcomeText::Finished},
    {Kind::Cancelled, "cancelled", OutcomeText::Cancelled, OutcomeText::Cancelled},
    {Kind::Failed, "failed", OutcomeText::Failed, OutcomeText::Failed},
    {Kind::Refused, "refused", OutcomeText::Usage, OutcomeText::Refused},
    {Kind::Skipped, "skipped", OutcomeText::Finished, OutcomeText::Finished},
};

// Evaluated by the compiler, so a row out of place stops the build.
constexpr bool inEnumeratorOrder() {
    for (std::size_t i = 0; i < std::size(kKinds); ++i) {
        if (static_cast<std::size_t>(kKinds[i].kind) != i) return false;
    }
    return true;
}
static_assert(inEnumeratorOrder(), "kKinds is indexed by the kind");

// A kind beyond the table reads as failed, so a bad value never counts as success.
const KindRow& rowOf(Kind kind) {
    const auto index = static_cast<std::size_t>(kind);
    return index < std::size(kKinds) ? kKinds[index] : kKinds[static_cast<int>(Kind::Failed)];
}

// Batch statuses from the most urgent down.
constexpr int kUrgency[] = {OutcomeText::Usage, OutcomeText::Cancelled, OutcomeText::Failed,
                            OutcomeText::Refused, OutcomeText::Finished};

std::size_t urgencyOf(int status) {
    for (std::size_t i = 0; i < std::size(kUrgency); ++i) {
        if (kUrgency[i] == status) return i;
    }
    return 0;  // a status of no table is treated as the worst
}

}  // namespace

const char* OutcomeText::word(Kind kind) {
    return rowOf(kind).word;
}

int OutcomeText::encoderExitStatus(Kind kind) {
    return rowOf(kind).encoderExit;
}

int OutcomeText::batchExitStatus(Kind kind) {
    return rowOf(kind).batchExit;
}

// A smaller index is more urgent: for 1 and 3 the indexes are 2 and 3, so 1 is returned. On a tie
// a wins.
int OutcomeText::moreUrgent(int a, int b) {
    return urgencyOf(a) <= urgencyOf(b) ? a : b;
}

std::string OutcomeText::explanation(const JobOutcome& outcome, const std::string& sourceAsGiven) {
    switch (outcome.kind) {
        case Kind::Finished:
            return {};
        case Kind::Skipped:
            return outcome.reason;
        case Kind::Cancelled:
            return "Encoding Canceled";
        case Kind::Failed:
            // No thread for the job: the window's own words.
            if (outcome.step == Step::Start) return outcome.reason;
            return "Encoding failed: " + outcome.reason;
        case Kind::Refused:
            // A refusal is explained by the step that refused, below.
            break;
    }
    switch (outcome.step) {
        case Step::Source:
            // Precisely, instead of the window's advice about codecs to download.
            return "Cannot encode " + sourceAsGiven + ": " + outcome.reason;
        case Step::Overwrite:
            return outcome.reason + " (give --overwrite to replace it)";
        default:
            return outcome.reason;
    }
}

std::vector<OutcomeText::PageLine> OutcomeText::pageLines(const JobOutcome& outcome) {
    std::vector<PageLine> lines;
    if (!outcome.pagesAsked) return lines;
    const auto& pages = outcome.pages;
    for (const auto& [page, label] :
         {std::pair{&pages.appletPage, "Web page"}, std::pair{&pages.playerPage, "Player page"}}) {
        // A page can have problems and still be written, and then gives both kinds of line.
        for (const std::string& problem : page->problems) lines.push_back({problem, true});
        if (page->pageWritten) lines.push_back({std::string(label) + " " + page->pagePath, false});
    }
    return lines;
}
