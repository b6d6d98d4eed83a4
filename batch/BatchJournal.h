#pragma once

#include <mutex>
#include <string>

#include "batch/BatchItem.h"
#include "batch/BatchOutcome.h"

// The record of a batch: one JSON line per item that ended, appended to a file. Several batch
// processes (array tasks on several machines) may append to the same file on a shared folder:
// each line goes out in one write() to a file opened for appending, so lines never mix.
class BatchJournal {
public:
    // Opens (creating) path for appending; on failure open() is false and error() says why.
    explicit BatchJournal(const std::string& path);
    ~BatchJournal();
    BatchJournal(const BatchJournal&) = delete;
    BatchJournal& operator=(const BatchJournal&) = delete;

    bool open() const { return descriptor_ >= 0; }
    std::string error() const;

    // Appends the item's line; false (with error()) when the line could not be written whole.
    // From any thread.
    bool record(const BatchItem& item, const BatchOutcome& outcome);

    // The line record() writes, without its line end.
    static std::string line(const BatchItem& item, const BatchOutcome& outcome,
                            const std::string& host);

private:
    int descriptor_ = -1;
    std::string host_;
    mutable std::mutex mutex_;  // guards error_
    std::string error_;
};
