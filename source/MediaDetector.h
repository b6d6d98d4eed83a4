#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "source/DetectedStream.h"

// Opens a file once and reports its streams, in file order (the probes' "media detector").
class MediaDetector {
public:
    // When interrupt is given, blocking reads give up as soon as it becomes true.
    explicit MediaDetector(const std::string& path, const std::atomic<bool>* interrupt = nullptr);

    // False when the file cannot be opened as media; error() then says why.
    bool opened() const { return opened_; }
    const std::string& error() const { return error_; }
    const std::vector<DetectedStream>& streams() const { return streams_; }

private:
    bool opened_ = false;
    std::string error_;
    std::vector<DetectedStream> streams_;
};
