/*
 * Puts a checked job together and works out its geometry from the picture size the probe found.
 */
#include "job/ValidatedJob.h"

#include "source/SourceMediaInfo.h"

// source must not be null: the geometry reads it through source_, which is declared before
// geometry_ and so already filled.
ValidatedJob::ValidatedJob(std::string sourcePath, std::string outputPath,
                           std::array<bool, 3> profiles, JobTimes times,
                           std::shared_ptr<const SourceMediaInfo> source)
    : sourcePath_(std::move(sourcePath)),
      outputPath_(std::move(outputPath)),
      profiles_(profiles),
      times_(times),
      source_(std::move(source)),
      geometry_(source_->getWidth(), source_->getHeight()) {}

int32_t ValidatedJob::profileCount() const {
    int32_t count = 0;
    for (bool chosen : profiles_) count += chosen ? 1 : 0;
    return count;
}
