#pragma once

#include <cstdint>
#include <string>

#include "base/OutcomeKind.h"
#include "job/JobGeometry.h"
#include "job/JobInputValidator.h"
#include "job/SourceAcceptance.h"
#include "page/PageStep.h"

// How one job ended, as its session tells it: what kind of end, in which step, why, for which
// output, and the details a front end shows. The one account every front end reads: the window,
// the encoder and its progress report, the batch and its journal. Each maps it to words or exit
// statuses in a table of its own (report/OutcomeText, ui/JobMessages) and never translates it
// into a type of its own.
struct JobOutcome {
    // The step a session ended in.
    enum class Step {
        Paths,      // the source is missing, the output's folder, name or characters are wrong,
                    // or the output is the source itself
        Source,     // the probe refused the source
        Overwrite,  // the output exists and was not to be replaced
        Settings,   // the output cannot be written, no profile, times or range wrong
        SetUp,      // the job could not be assembled
        Start,      // no worker thread could be made
        Job,        // the job ran (or was cancelled before it ran)
    };

    OutcomeKind kind = OutcomeKind::Failed;
    Step step = Step::Paths;
    std::string outputPath;  // the file the job was to write, as the request named it
    // Why the job was refused, failed or skipped, in words for the user: for Paths and Settings
    // the checks' own message, for Source the probe's precise reason. Empty otherwise.
    std::string reason;
    // How the window shows a refusal of Paths or Settings.
    ValidationIssue::Style messageStyle = ValidationIssue::Style::ErrorBox;
    // For Source: the refusal, with its fixed code for scripts.
    SourceAcceptance::Refusal sourceRefusal = SourceAcceptance::Refusal::None;
    int32_t profileCount = 0;   // profiles set up
    double seconds = 0.0;       // the job's own time, from its start to its end
    int64_t bytesWritten = 0;   // the output's size when the job ended
    PictureSize playerPicture;  // the player's picture size on the pages
    bool pagesAsked = false;    // a finished job of a request that asked for pages
    PageStepResult pages;
};
