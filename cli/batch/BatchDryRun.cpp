#include "cli/batch/BatchDryRun.h"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <variant>

#include "batch/BatchResume.h"
#include "job/JobInputValidator.h"
#include "job/JobProjection.h"
#include "job/SourceAcceptance.h"
#include "job/ValidatedJob.h"
#include "source/SourceMediaInfo.h"

int BatchDryRun::print(const std::vector<BatchItem>& items, bool force) {
    int64_t totalBytes = 0;
    std::size_t toEncode = 0, toSkip = 0, refused = 0;
    for (const BatchItem& item : items) {
        const JobSettings& settings = item.settings;
        const std::string head = "item " + std::to_string(item.index) + ": ";
        if (!force && BatchResume::check(settings.sourcePath, settings.outputPath) ==
                          BatchResume::State::Done) {
            std::printf("%sskip %s (already complete)\n", head.c_str(),
                        settings.outputPath.c_str());
            ++toSkip;
            continue;
        }
        const auto times = JobInputValidator(settings).checkTimes();
        if (const auto* issue = std::get_if<ValidationIssue>(&times)) {
            std::printf("%srefuse %s: %s\n", head.c_str(), settings.outputPath.c_str(),
                        issue->message.c_str());
            ++refused;
            continue;
        }
        auto probe = std::make_shared<SourceMediaInfo>(settings.sourcePath);
        probe->releaseDetector();
        if (!SourceAcceptance::accepts(*probe)) {
            std::printf("%srefuse %s: %s\n", head.c_str(), settings.sourcePath.c_str(),
                        SourceAcceptance::refusalReason(*probe).c_str());
            ++refused;
            continue;
        }
        const JobProjection projection(ValidatedJob(settings.sourcePath, settings.outputPath,
                                                    settings.profiles, std::get<JobTimes>(times),
                                                    probe));
        std::string profiles;
        for (const JobProjection::Profile& profile : projection.profiles()) {
            profiles += (profiles.empty() ? "" : ",") + profile.name;
        }
        std::printf("%sencode %s -> %s (%s), projected %" PRId64 " bytes\n", head.c_str(),
                    settings.sourcePath.c_str(), settings.outputPath.c_str(), profiles.c_str(),
                    projection.fileBytes());
        totalBytes += projection.fileBytes();
        ++toEncode;
    }
    std::printf("%zu to encode, %zu to skip, %zu refused; projected %" PRId64 " bytes\n", toEncode,
                toSkip, refused, totalBytes);
    return 0;
}
