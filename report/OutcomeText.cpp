#include "report/OutcomeText.h"

namespace {

using Outcome = EncodeSession::Outcome;
using Status = EncodeSession::Status;
using Step = EncodeSession::Step;

}  // namespace

const char* OutcomeText::resultWord(Status status) {
    switch (status) {
        case Status::Finished:
            return "finished";
        case Status::Cancelled:
            return "cancelled";
        case Status::Failed:
            return "failed";
        case Status::Refused:
            return "refused";
    }
    return "failed";
}

int OutcomeText::exitStatus(const Outcome& outcome) {
    switch (outcome.status) {
        case Status::Finished:
            return ExitStatus::Finished;
        case Status::Cancelled:
            return ExitStatus::Cancelled;
        case Status::Failed:
            return ExitStatus::Failed;
        case Status::Refused:
            return ExitStatus::Refused;
    }
    return ExitStatus::Failed;
}

std::string OutcomeText::explanation(const Outcome& outcome, const std::string& sourceAsGiven) {
    switch (outcome.status) {
        case Status::Finished:
            return {};
        case Status::Cancelled:
            return "Encoding Canceled";
        case Status::Failed:
            // No thread for the job: the window's own words.
            if (outcome.step == Step::Start) return outcome.reason;
            return "Encoding failed: " + outcome.reason;
        case Status::Refused:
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

std::vector<OutcomeText::PageLine> OutcomeText::pageLines(const Outcome& outcome) {
    std::vector<PageLine> lines;
    if (!outcome.pagesAsked) return lines;
    const auto& pages = outcome.pages;
    for (const auto& [page, label] :
         {std::pair{&pages.appletPage, "Web page"}, std::pair{&pages.playerPage, "Player page"}}) {
        for (const std::string& problem : page->problems) lines.push_back({problem, true});
        if (page->pageWritten) lines.push_back({std::string(label) + " " + page->pagePath, false});
    }
    return lines;
}
