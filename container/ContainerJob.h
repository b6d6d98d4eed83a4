#pragma once

#include <cstdint>
#include <string>

#include "base/OutcomeKind.h"

// One container file written as one job, as a job runner drives it: the file is written on one
// thread while another reads the progress and may cancel.
class ContainerJob {
public:
    // Finished, Cancelled or Failed: the kinds every layer above reads as they are.
    using Result = OutcomeKind;

    virtual ~ContainerJob() = default;

    // Streams in the container; before writeFile(), the profile streams.
    virtual int32_t streamCount() const = 0;
    // Runs the whole job once. On Cancelled or Failed no file is left behind.
    virtual Result writeFile() = 0;
    // Why the job failed, in words for the user.
    virtual std::string lastError() const = 0;

    // From another thread while writeFile() runs (or after it).
    virtual void cancel() = 0;
    // The stream whose body is being written (0-based).
    virtual int32_t currentStreamIndex() const = 0;
    // 0 to 100, of that stream.
    virtual int32_t currentStreamProgress() const = 0;
    // 0 to 100, of the whole job.
    virtual int32_t overallProgress() const = 0;
    // Size the output file has reached so far, in bytes.
    virtual int64_t bytesWritten() const { return 0; }
};
