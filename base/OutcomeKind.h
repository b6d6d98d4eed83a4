#pragma once

// How a piece of work ended, in the one set of words that the file writer, the job runner, the
// encode session, the batch and every front end share, so that no layer translates another's.
// The writer ends Finished, Cancelled or Failed; a session may also be Refused before its job
// starts; a batch item may be Skipped as done already.
enum class OutcomeKind {
    Finished,
    Cancelled,
    Failed,   // it ran and did not succeed; running it again may
    Refused,  // the input or the settings were refused: running it again as it is will not help
    Skipped,  // nothing to do: the output is complete already
};
