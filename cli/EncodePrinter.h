#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/ProgressReport.h"
#include "job/EncodeSession.h"
#include "job/JobProgress.h"

// What the command line shows of an encode session: a progress line on standard error (redrawn
// in place on a terminal, a plain line every few seconds elsewhere), the machine-readable report
// when one was asked for, and the outcome with its reason. It never asks: an existing output is
// replaced only when the command line said so.
class EncodePrinter : public EncodeSession::Observer {
public:
    enum ExitStatus { kFinished = 0, kFailed = 1, kRefused = 2, kCancelled = 130 };

    // sourceAsGiven names the source in messages, outputPath the output; report may be null.
    EncodePrinter(std::string sourceAsGiven, std::string outputPath, bool overwrite, bool quiet,
                  ProgressReport* report);

    bool mayReplace(const std::string& outputPath) override;
    void progress(const EncodeSession::Progress& progress) override;
    void finished(const EncodeSession::Outcome& outcome) override;

    // 0 finished, 1 failed, 2 refused, 130 cancelled.
    static int exitStatus(const EncodeSession::Outcome& outcome);
    // Why a session did not finish, as one line for standard error; empty when it finished.
    static std::string explanation(const EncodeSession::Outcome& outcome,
                                   const std::string& sourceAsGiven);

    struct PageLine {
        std::string text;
        bool problem;  // for standard error; the pages written go to standard output
    };
    // What the page step has to say, page by page: its problems, then the page written. A
    // missing player file does not undo the encoding, so none of these changes the status.
    static std::vector<PageLine> pageLines(const EncodeSession::Outcome& outcome);

private:
    void showLine(const std::string& line, int64_t now);
    void reportEnd(const EncodeSession::Outcome& outcome);

    const std::string source_;
    const std::string output_;
    const bool overwrite_;
    const bool quiet_;
    const bool terminal_;
    ProgressReport* report_;
    std::optional<JobProgress> display_;
    ProgressReport::Update latest_;
    bool drawn_ = false;
    int64_t lastLine_ = 0;
    int64_t lastReport_ = -1;
};
