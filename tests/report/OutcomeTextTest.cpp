// What an outcome says to people and scripts: every kind's word and exit statuses from the one
// table, which status a whole batch run reports, and the line that explains an outcome.

#include <gtest/gtest.h>

#include <string>

#include "report/OutcomeText.h"

namespace {

TEST(OutcomeText, EachKindHasItsWordAndStatuses) {
    const struct {
        OutcomeKind kind;
        const char* word;
        int encoder;  // ardentcast-encode's status
        int batch;    // a batch item's, in the journal and for an array task
    } cases[] = {
        {OutcomeKind::Finished, "finished", 0, 0},       {OutcomeKind::Skipped, "skipped", 0, 0},
        {OutcomeKind::Failed, "failed", 1, 1},           {OutcomeKind::Refused, "refused", 2, 3},
        {OutcomeKind::Cancelled, "cancelled", 130, 130},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_STREQ(OutcomeText::word(c.kind), c.word);
        EXPECT_EQ(OutcomeText::encoderExitStatus(c.kind), c.encoder);
        EXPECT_EQ(OutcomeText::batchExitStatus(c.kind), c.batch);
    }
}

// A run reports what a scheduler most needs to know: that it could not account for its work,
// that it was stopped, that a retry may help, that a retry will not.
TEST(OutcomeText, AWholeRunReportsItsMostUrgentStatus) {
    const struct {
        int a, b, run;
    } cases[] = {
        {0, 0, 0},     {0, 3, 3},   {3, 1, 1}, {1, 3, 1},
        {1, 130, 130}, {130, 2, 2}, {2, 0, 2}, {3, 130, 130},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OutcomeText::moreUrgent(c.a, c.b), c.run) << c.a << " and " << c.b;
        EXPECT_EQ(OutcomeText::moreUrgent(c.b, c.a), c.run) << c.b << " and " << c.a;
    }
}

TEST(OutcomeText, OneLineExplainsWhyAJobDidNotFinish) {
    const struct {
        OutcomeKind kind;
        JobOutcome::Step step;
        const char* reason;
        const char* said;
    } cases[] = {
        {OutcomeKind::Finished, JobOutcome::Step::Job, "", ""},
        {OutcomeKind::Cancelled, JobOutcome::Step::Job, "", "Encoding Canceled"},
        {OutcomeKind::Failed, JobOutcome::Step::Job, "disk full", "Encoding failed: disk full"},
        {OutcomeKind::Failed, JobOutcome::Step::Start, "Can't create thread!",
         "Can't create thread!"},
        {OutcomeKind::Refused, JobOutcome::Step::Source, "no audio track",
         "Cannot encode clip.avi: no audio track"},
        {OutcomeKind::Refused, JobOutcome::Step::Overwrite,
         "Output video file already exists: a.acf",
         "Output video file already exists: a.acf (give --overwrite to replace it)"},
        {OutcomeKind::Refused, JobOutcome::Step::Paths, "Input video file not found",
         "Input video file not found"},
        {OutcomeKind::Skipped, JobOutcome::Step::Paths, "already complete", "already complete"},
    };
    for (const auto& c : cases) {
        JobOutcome outcome;
        outcome.kind = c.kind;
        outcome.step = c.step;
        outcome.reason = c.reason;
        EXPECT_EQ(OutcomeText::explanation(outcome, "clip.avi"), c.said);
    }
}

}  // namespace
