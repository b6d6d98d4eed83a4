/*
 * Answers whether a source can be encoded without encoding it. The path and times are checked
 * first, then the file is probed, and only an accepted probe is turned into a job from which sizes
 * can be projected. The same probe feeds the text, the JSON and the job, so they cannot disagree
 * about the source. Results go to standard output and complaints to standard error.
 */
#include "cli/encode/SourceInfoPrinter.h"

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "job/JobInputValidator.h"
#include "job/JobProjection.h"
#include "job/SourceAcceptance.h"
#include "job/ValidatedJob.h"
#include "report/ClockTime.h"
#include "source/SourceMediaInfo.h"

namespace {

enum ExitStatus { kFinished = 0, kRefused = 2 };

void complain(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
}

// An empty job means a refused source: profiles is then an empty array and projection is absent,
// while the probe figures are still given. The ordered JSON type keeps the keys in the order they
// are added here.
nlohmann::ordered_json infoJson(const std::string& source, const SourceMediaInfo& info,
                                const std::optional<ValidatedJob>& job) {
    using json = nlohmann::ordered_json;
    const SourceAcceptance::Refusal refusal = SourceAcceptance::refusalOf(info);
    json out;
    out["source"] = source;
    out["probe"] = {
        {"probed", info.isProbed()},
        {"hasVideo", info.hasVideo()},
        {"hasAudio", info.hasAudio()},
        {"rendersCompletely", info.rendersCompletely()},
        {"videoNotRendered", info.isVideoNotRendered()},
        {"audioNotRendered", info.isAudioNotRendered()},
        {"width", info.getWidth()},
        {"height", info.getHeight()},
        {"duration", info.getDuration()},
        {"frameRate", info.getFrameRate()},
        {"channels", info.getChannels()},
        {"sampleRate", info.getSampleRate()},
    };
    // The problem key exists only when the probe gave a reason, so readers must treat it as
    // optional.
    if (!info.failureReason().empty()) out["probe"]["problem"] = info.failureReason();
    out["accepted"] = refusal == SourceAcceptance::Refusal::None;
    if (refusal == SourceAcceptance::Refusal::None) {
        // The refusal key is present either way, null for an accepted source, so a reader can test
        // it without checking that it exists.
        out["refusal"] = nullptr;
    } else {
        out["refusal"] = {{"code", SourceAcceptance::refusalCode(refusal)},
                          {"reason", SourceAcceptance::refusalReason(info)}};
    }
    out["profiles"] = json::array();
    if (!job) return out;

    // The projection is computed from the job alone, so the sizes below are forecasts and no
    // output is needed for them.
    const JobProjection projection(*job);
    for (const JobProjection::Profile& profile : projection.profiles()) {
        out["profiles"].push_back({
            {"name", profile.name},
            {"width", profile.width},
            {"height", profile.height},
            {"frameRate", profile.frameRate},
            {"audio", {{"sampleRate", profile.sampleRate}, {"channels", profile.channels}}},
            {"videoBitrate", profile.videoBitrate},
            {"audioBitrate", profile.audioBitrate},
            {"requiredBitrate", profile.requiredBitrate},
            {"projectedBytes", profile.bodyBytes},
        });
    }
    out["projection"] = {{"duration", projection.duration()},
                         {"headerBytes", projection.headerBytes()},
                         {"paddingBytes", projection.paddingBytes()},
                         {"fileBytes", projection.fileBytes()}};
    return out;
}

}  // namespace

int SourceInfoPrinter::show(const EncodeOptions& options) {
    const std::string& source = options.settings.sourcePath;
    const JobInputValidator validator(options.settings);
    // Checked before the probe so that a missing file gets its own message instead of a probe
    // failure.
    if (!validator.sourceExists()) {
        complain("Input video file not found: " + source);
        return kRefused;
    }
    // The checked times are kept because the job below takes them. Bad times end the command here,
    // before any probing and with no JSON even under --json.
    const auto times = validator.checkTimes();
    if (!times) {
        complain(times.error().message);
        return kRefused;
    }
    // Held by a shared pointer because the job is given the probe too.
    auto probe = std::make_shared<SourceMediaInfo>(source);
    probe->releaseDetector();
    const SourceMediaInfo& info = *probe;
    const bool accepted = SourceAcceptance::accepts(info);
    std::optional<ValidatedJob> job;
    if (accepted) {
        // The output path is empty because nothing is written. Building the job only after
        // acceptance keeps refused sources out of the projection.
        job.emplace(source, std::string(), options.settings.profiles, *times, probe);
    }
    if (options.json) {
        std::printf("%s\n", infoJson(source, info, job).dump(2).c_str());
    } else {
        std::printf(
            "Width: %d\nHeight: %d\nDuration: %s\nFps: %2.2f\nAudio Channels: %s\n"
            "Audio Sample Rate: %d\n",
            info.getWidth(), info.getHeight(),
            FormatClockTime(static_cast<int32_t>(info.getDuration())).c_str(), info.getFrameRate(),
            info.getChannels() == 1 ? "Mono" : "Stereo", info.getSampleRate());
        if (accepted) std::printf("This source can be encoded.\n");
    }
    if (!accepted) {
        // Goes to standard error in both modes, so with --json standard output still holds just
        // the one object.
        complain("Cannot encode " + source + ": " + SourceAcceptance::refusalReason(info));
    }
    return accepted ? kFinished : kRefused;
}
