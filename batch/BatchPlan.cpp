/*
 * Settles an item's action by checks that return early: the line's own problem, then the resume
 * check, then whether the source exists. It only looks at the file system and changes nothing, so
 * a caller can plan an item without running it.
 */
#include "batch/BatchPlan.h"

#include <filesystem>
#include <optional>

#include "job/JobInputValidator.h"

namespace {

// Climbs from the output's folder until a folder exists and keeps the last missing one: with only
// /a present, /a/b/c/x.acf gives /a/b. A path without a folder part gives an empty result.
std::string firstMissingFolder(const std::string& outputPath) {
    std::filesystem::path folder = std::filesystem::path(outputPath).parent_path();
    std::string missing;
    std::error_code error;
    while (!folder.empty() && !std::filesystem::exists(folder, error)) {
        missing = folder.string();
        // A root is its own parent, so a root that does not exist would otherwise loop forever.
        if (folder == folder.parent_path()) break;
        folder = folder.parent_path();
    }
    return missing;
}

}  // namespace

BatchPlan BatchPlan::of(const BatchItem& item, bool force,
                        const std::map<std::string, std::string>& madeSettings) {
    BatchPlan plan;
    if (!item.problem.empty()) {
        plan.action = Action::Refuse;
        plan.reason = "manifest line " + std::to_string(item.line) + ", column " +
                      std::to_string(item.problemColumn) + ": " + item.problem;
        return plan;
    }
    const bool sourceThere = JobInputValidator(item.settings).sourceExists();
    const auto made = madeSettings.find(item.settings.outputPath);
    plan.existing = BatchResume::check(
        item, made == madeSettings.end() ? std::nullopt : std::optional<std::string>(made->second));
    if (!force && plan.existing == BatchResume::State::Done) {
        plan.action = Action::Skip;
        plan.reason = sourceThere ? "already complete" : "already complete; its source is gone";
        return plan;
    }
    if (!sourceThere) {
        plan.action = Action::Refuse;
        plan.reason = "Input video file not found: " + item.settings.sourcePath;
        return plan;
    }
    plan.folderToMake = firstMissingFolder(item.settings.outputPath);
    return plan;
}
