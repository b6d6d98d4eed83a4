#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/encode/ProgressReport.h"
#include "job/EncodeSession.h"
#include "report/JobProgress.h"

// What the command line shows of an encode session: a progress line on standard error (redrawn
// in place on a terminal, a plain line every few seconds elsewhere), the machine-readable report
// when one was asked for, and the outcome with its reason. It never asks: an existing output is
// replaced only when the command line said so.
class EncodePrinter : public EncodeSession::Observer {
public:
    // sourceAsGiven names the source in messages, outputPath the output; report may be null.
    EncodePrinter(std::string sourceAsGiven, std::string outputPath, bool overwrite, bool quiet,
                  ProgressReport* report);

    bool mayReplace(const std::string& outputPath) override;
    void progress(const EncodeSession::Progress& progress) override;
    void finished(const EncodeSession::Outcome& outcome) override;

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
