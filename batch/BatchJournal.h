#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "batch/BatchItem.h"
#include "job/JobOutcome.h"

// The record of a batch: one JSON line per event, appended to a file. Every line names its run
// (an id of its own), its host and its start and end (RFC 3339, UTC, whole seconds, which jq's
// fromdate reads); "record" tells what it records:
//   item          an item that ended, or that a cancelled run never started ("not-started")
//   part-removed  a stale partial file of an item's output, removed before the item ran
//   summary       the end of a run: its items counted by status, its wall time, its exit status
// Several batch processes (array tasks on several machines) may append to the same file on a
// shared folder: each line goes out in one write() to a file opened for appending, so lines
// never mix.
class BatchJournal {
public:
    using WallClock = std::chrono::system_clock;

    struct Summary {
        std::map<std::string, std::size_t> counts;  // by status word, every word present
        WallClock::time_point started;
        WallClock::time_point ended;
        double seconds = 0.0;  // wall time
        int exitStatus = 0;
    };

    // Opens (creating) path for appending; on failure open() is false and error() says why.
    explicit BatchJournal(const std::string& path, std::string runId = newRunId());
    ~BatchJournal();
    BatchJournal(const BatchJournal&) = delete;
    BatchJournal& operator=(const BatchJournal&) = delete;

    bool open() const { return descriptor_ >= 0; }
    std::string error() const;
    const std::string& runId() const { return runId_; }

    // Each appends its line; false (with error()) when the line could not be written whole.
    // From any thread.
    bool recordItem(const BatchItem& item, const JobOutcome& outcome, WallClock::time_point started,
                    WallClock::time_point ended);
    bool recordNotStarted(const BatchItem& item, WallClock::time_point at);
    bool recordRemovedPart(const BatchItem& item, const std::string& path, long writerPid,
                           WallClock::time_point at);
    bool recordSummary(const Summary& summary);

    // What the journal at path says each output was last made with: for every output of a
    // finished or skipped item, the settings text (BatchItem::settingsText) of its last such
    // line. Lines that are not whole JSON, of other records or of earlier formats are passed
    // over; a journal that cannot be read says nothing.
    static std::map<std::string, std::string> madeSettings(const std::string& path);

    // "2024-05-01T12:34:56Z".
    static std::string rfc3339(WallClock::time_point time);
    // 32 random hexadecimal digits in the usual 8-4-4-4-12 groups.
    static std::string newRunId();

private:
    bool append(const std::string& line);

    int descriptor_ = -1;
    const std::string runId_;
    const std::string host_;
    mutable std::mutex mutex_;  // guards error_
    std::string error_;
};
