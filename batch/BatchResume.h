#pragma once

#include <optional>
#include <string>

#include "batch/BatchItem.h"

// Whether an item of a batch is done already, so that running the same manifest again after a
// crash, a kill or a reboot finishes the rest and redoes nothing, and a line whose settings
// changed is done again. An output counts as done when it is there, reads back as a whole ".acf"
// file (a job writes its output in one step only once it is complete), was made with the line's
// settings, and is newer than its source.
//
// The settings are read from the output's own stream table (its profiles) and, where the journal
// recorded how the output was made, from that record (the range and the pages, which the file
// does not tell). A source that is gone cannot have changed since: its output stands.
class BatchResume {
public:
    enum class State {
        Missing,        // no output yet
        Incomplete,     // an output that does not read back as an ".acf" file
        Older,          // a complete output, but the source changed after it was written
        OtherSettings,  // a complete output made with other settings than the line's
        Done,
    };

    // recorded: the settings text (BatchItem::settingsText) the journal last recorded for the
    // item's output, if it recorded any.
    static State check(const BatchItem& item, const std::optional<std::string>& recorded);
};
