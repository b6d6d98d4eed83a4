/*
 * Walks the items and puts each through a chain of checks: the plan's skip or refusal, then the
 * times, then the probed source. The first check that stops an item prints its line, counts it and
 * moves on, so a source is probed just for items that passed the rest. What is left gets a
 * projected size, and the closing line adds up the counts, bytes and folders.
 */
#include "cli/batch/BatchDryRun.h"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <set>

#include "batch/BatchPlan.h"
#include "job/JobInputValidator.h"
#include "job/JobProjection.h"
#include "job/SourceAcceptance.h"
#include "job/ValidatedJob.h"
#include "source/SourceMediaInfo.h"

namespace {

// Missing has nothing to replace, so it adds no text. Without a default label, a compiler can warn
// here when State gains a value.
const char* replacing(BatchResume::State existing) {
    switch (existing) {
        case BatchResume::State::Incomplete:
            return "; replaces an incomplete output";
        case BatchResume::State::Older:
            return "; replaces an output older than its source";
        case BatchResume::State::OtherSettings:
            return "; replaces an output made with other settings";
        case BatchResume::State::Done:
            return "; replaces a complete output (--force)";
        case BatchResume::State::Missing:
            break;
    }
    return "";
}

}  // namespace

int BatchDryRun::print(const std::vector<BatchItem>& items, bool force,
                       const std::map<std::string, std::string>& madeSettings) {
    int64_t totalBytes = 0;
    std::size_t toEncode = 0, toSkip = 0, refused = 0;
    // A set, so a folder shared by several items counts once: if three items need the same new
    // folder, each line mentions it and the total says 1.
    std::set<std::string> folders;
    for (const BatchItem& item : items) {
        const JobSettings& settings = item.settings;
        const std::string head = "item " + std::to_string(item.index) + ": ";
        const BatchPlan plan = BatchPlan::of(item, force, madeSettings);
        if (plan.action == BatchPlan::Action::Skip) {
            std::printf("%sskip %s (%s)\n", head.c_str(), settings.outputPath.c_str(),
                        plan.reason.c_str());
            ++toSkip;
            continue;
        }
        if (plan.action == BatchPlan::Action::Refuse) {
            // The output path can be empty here; the space before it is then dropped too, giving
            // "item 4: refuse: reason".
            std::printf("%srefuse%s%s: %s\n", head.c_str(), settings.outputPath.empty() ? "" : " ",
                        settings.outputPath.c_str(), plan.reason.c_str());
            ++refused;
            continue;
        }
        const auto times = JobInputValidator(settings).checkTimes();
        if (!times) {
            std::printf("%srefuse %s: %s\n", head.c_str(), settings.outputPath.c_str(),
                        times.error().message.c_str());
            ++refused;
            continue;
        }
        // ValidatedJob is given the probe as a shared pointer, so the one made for the acceptance
        // check also serves the projection.
        auto probe = std::make_shared<SourceMediaInfo>(settings.sourcePath);
        probe->releaseDetector();
        if (!SourceAcceptance::accepts(*probe)) {
            std::printf("%srefuse %s: %s\n", head.c_str(), settings.sourcePath.c_str(),
                        SourceAcceptance::refusalReason(*probe).c_str());
            ++refused;
            continue;
        }
        const JobProjection projection(ValidatedJob(settings.sourcePath, settings.outputPath,
                                                    settings.profiles, *times, probe));
        std::string profiles;
        for (const JobProjection::Profile& profile : projection.profiles()) {
            // The comma goes before each name but the first: Modem and HiFi give "Modem,HiFi".
            profiles += (profiles.empty() ? "" : ",") + profile.name;
        }
        std::string notes;
        if (!plan.folderToMake.empty()) {
            notes += "; makes the folder " + plan.folderToMake;
            folders.insert(plan.folderToMake);
        }
        notes += replacing(plan.existing);
        std::printf("%sencode %s -> %s (%s), projected %" PRId64 " bytes%s\n", head.c_str(),
                    settings.sourcePath.c_str(), settings.outputPath.c_str(), profiles.c_str(),
                    projection.fileBytes(), notes.c_str());
        totalBytes += projection.fileBytes();
        ++toEncode;
    }
    std::printf("%zu to encode, %zu to skip, %zu refused; projected %" PRId64
                " bytes; %zu folders to make\n",
                toEncode, toSkip, refused, totalBytes, folders.size());
    return 0;
}
