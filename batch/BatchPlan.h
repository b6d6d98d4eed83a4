#pragma once

#include <map>
#include <string>

#include "batch/BatchItem.h"
#include "batch/BatchResume.h"

// What a batch does with one item before any job runs, decided by one rule for the run and the
// dry run alike: a line that cannot be read is refused; an output that is done already is
// skipped (unless forced), also when its source is gone; a source that is gone with nothing done
// is refused; anything else is encoded, into a folder made first when it is missing.
struct BatchPlan {
    enum class Action { Skip, Refuse, Encode };

    Action action = Action::Encode;
    // Skip and Refuse: why, in words for the user.
    std::string reason;
    // Encode: what the resume rule found of an existing output (Missing when there is none).
    BatchResume::State existing = BatchResume::State::Missing;
    // Encode: the outermost folder on the way to the output that does not exist yet, which the
    // run makes (with the user's umask); empty when the output's folder exists.
    std::string folderToMake;

    // madeSettings: what the journal says each output was made with, by output path
    // (BatchJournal::madeSettings).
    static BatchPlan of(const BatchItem& item, bool force,
                        const std::map<std::string, std::string>& madeSettings);
};
