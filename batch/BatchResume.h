#pragma once

#include <string>

// Whether an item of a batch is done already, so that running the same manifest again after a
// crash, a kill or a reboot finishes the rest and redoes nothing. An output counts as done when
// it is there, reads back as a whole ".acf" file, and is newer than its source: a job writes its
// output in one step only once it is complete, so a file that reads back whole is the end of a
// finished job, and a source changed since then asks for the job again.
class BatchResume {
public:
    enum class State {
        Missing,     // no output yet
        Incomplete,  // an output that does not read back as an ".acf" file
        Older,       // a complete output, but the source changed after it was written
        Done,
    };

    static State check(const std::string& source, const std::string& output);
};
