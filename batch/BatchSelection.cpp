/*
 * Picks the first index source that applies: the option beats the Slurm variable, which beats the
 * Kubernetes one, and a variable that is unset or empty is passed over. The chosen text is then
 * parsed and checked against the item count, and a failure is kept as a message in the selection
 * instead of being thrown. When no source applies, the untouched selection stands for all items.
 */
#include "batch/BatchSelection.h"

#include <cstdlib>

namespace {

// At most nine digits, so stoul cannot overflow even where unsigned long has 32 bits: 999999999 is
// below 4294967295. The digit test also refuses the signs and leading spaces that stoul would
// accept.
std::optional<std::size_t> parseIndex(const std::string& text) {
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return static_cast<std::size_t>(std::stoul(text));
}

}  // namespace

BatchSelection BatchSelection::choose(const std::optional<std::string>& indexOption,
                                      const char* slurmTask, const char* completionIndex,
                                      std::size_t itemCount) {
    BatchSelection selection;
    std::string text;
    // An option given as empty text still counts as given and is refused by parseIndex(), while an
    // empty variable falls through to the next source.
    if (indexOption) {
        selection.origin_ = "--index";
        text = *indexOption;
    } else if (slurmTask && *slurmTask) {
        selection.origin_ = "SLURM_ARRAY_TASK_ID";
        text = slurmTask;
    } else if (completionIndex && *completionIndex) {
        selection.origin_ = "JOB_COMPLETION_INDEX";
        text = completionIndex;
    } else {
        return selection;
    }
    const std::string given =
        selection.origin_ == "--index" ? "--index " + text : selection.origin_ + "=" + text;
    const std::optional<std::size_t> index = parseIndex(text);
    if (!index) {
        selection.error_ = given + " is not an item index (0, 1, 2...)";
    } else if (*index >= itemCount) {
        // Five items read "5 items (0 to 4)". Zero is handled apart because itemCount - 1 would
        // wrap around.
        const std::string count = itemCount == 0   ? "no items"
                                  : itemCount == 1 ? "1 item (index 0)"
                                                   : std::to_string(itemCount) + " items (0 to " +
                                                         std::to_string(itemCount - 1) + ")";
        selection.error_ = given + " is out of range: the manifest has " + count;
    } else {
        selection.index_ = index;
    }
    return selection;
}

BatchSelection BatchSelection::fromEnvironment(const std::optional<std::string>& indexOption,
                                               std::size_t itemCount) {
    return choose(indexOption, std::getenv("SLURM_ARRAY_TASK_ID"),
                  std::getenv("JOB_COMPLETION_INDEX"), itemCount);
}
