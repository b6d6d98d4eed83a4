#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "batch/BatchRun.h"

// What ardentcast-batch tells the user while it runs: a line per item that ended (the finished
// and skipped ones on standard output, the failed and cancelled ones with their reasons on
// standard error), the progress of the whole batch on standard error (redrawn in place on a
// terminal, a plain line every few seconds elsewhere), and a summary at the end.
class BatchPrinter {
public:
    explicit BatchPrinter(bool quiet);

    void progress(const BatchRun::Snapshot& snapshot);
    void ended(const BatchRun::Ended& ended);
    void problem(const std::string& message);
    void summary(const BatchRun::Snapshot& snapshot, bool cancelled);

    // "3 done, 2 running, 1 failed, 18 left, remaining about 00:04:12", with the refused items
    // after the failed ones when there are any.
    static std::string progressLine(const BatchRun::Snapshot& snapshot);

private:
    void clearLine();

    bool quiet_;
    bool terminal_;
    bool drawn_ = false;
    int64_t lastLine_ = -1;
};
