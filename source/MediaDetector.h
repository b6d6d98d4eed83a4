#pragma once

#include <string>
#include <vector>

#include "source/DetectedStream.h"

// Opens a file once and reports its streams, in file order (the probes' "media detector").
class MediaDetector {
public:
    explicit MediaDetector(const std::string& path);

    // False when the file cannot be opened as media; error() then says why.
    bool opened() const { return opened_; }
    const std::string& error() const { return error_; }
    const std::vector<DetectedStream>& streams() const { return streams_; }

private:
    bool opened_ = false;
    std::string error_;
    std::vector<DetectedStream> streams_;
};
