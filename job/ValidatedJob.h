#pragma once

#include <array>
#include <memory>
#include <string>

#include "job/JobGeometry.h"

class SourceMediaInfo;

// A time range in seconds of the source; 0 means "not set" (the start, or the end of the source).
struct JobTimes {
    double startSeconds = 0.0;
    double endSeconds = 0.0;
};

// A job that passed every check, in the form the set-up and the projection work from: nothing
// left to parse, the probe's result handed on, the geometry worked out once.
class ValidatedJob {
public:
    // source: the probe of sourcePath (shared, never changed again). outputPath may be empty for
    // a job that is only described.
    ValidatedJob(std::string sourcePath, std::string outputPath, std::array<bool, 3> profiles,
                 JobTimes times, std::shared_ptr<const SourceMediaInfo> source);

    const std::string& sourcePath() const { return sourcePath_; }
    const std::string& outputPath() const { return outputPath_; }
    // Modem, LoFi, HiFi; at least one is chosen.
    const std::array<bool, 3>& profiles() const { return profiles_; }
    int32_t profileCount() const;
    const JobTimes& times() const { return times_; }
    const SourceMediaInfo& source() const { return *source_; }
    const std::shared_ptr<const SourceMediaInfo>& sharedSource() const { return source_; }
    const JobGeometry& geometry() const { return geometry_; }

private:
    std::string sourcePath_;
    std::string outputPath_;
    std::array<bool, 3> profiles_;
    JobTimes times_;
    std::shared_ptr<const SourceMediaInfo> source_;
    JobGeometry geometry_;
};
