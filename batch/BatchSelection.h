#pragma once

#include <cstddef>
#include <optional>
#include <string>

// Which items of a manifest one batch process runs: all of them, or one by its index, so that
// each item can be one task of a scheduler's job array. The index comes from --index, else from
// SLURM_ARRAY_TASK_ID (a Slurm job array), else from JOB_COMPLETION_INDEX (a Kubernetes Indexed
// Job).
class BatchSelection {
public:
    // indexOption: the text given to --index, if any; the two variables as the environment has
    // them (null when unset); itemCount: items in the manifest. On a bad or out-of-range index
    // valid() is false and error() says where the index came from and what the range is.
    static BatchSelection choose(const std::optional<std::string>& indexOption,
                                 const char* slurmTask, const char* completionIndex,
                                 std::size_t itemCount);
    // The same with the variables read from the environment.
    static BatchSelection fromEnvironment(const std::optional<std::string>& indexOption,
                                          std::size_t itemCount);

    bool valid() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    bool all() const { return !index_; }
    // Valid when !all().
    std::size_t index() const { return *index_; }
    // "--index", "SLURM_ARRAY_TASK_ID" or "JOB_COMPLETION_INDEX"; empty for all.
    const std::string& origin() const { return origin_; }

private:
    std::optional<std::size_t> index_;
    std::string origin_;
    std::string error_;
};
