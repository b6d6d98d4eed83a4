// ardentcast-encode: the encoder without a window. Same validation, same source acceptance and
// same job setup as the window.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cli/CancelSignals.h"
#include "cli/EncodeOptions.h"
#include "cli/ProgressReport.h"
#include "container/ContainerWriter.h"
#include "job/ClockTime.h"
#include "job/JobInputValidator.h"
#include "job/JobProgress.h"
#include "job/JobProjection.h"
#include "job/JobRunner.h"
#include "job/JobSetup.h"
#include "job/ProductInfo.h"
#include "job/SourceAcceptance.h"
#include "source/SourceMediaInfo.h"
#include "web/HtmlPageGenerator.h"
#include "web/PlayerPageGenerator.h"
#include "web/ProgramLocation.h"

namespace {

// What the process returns. kRefused is for bad options and for sources or paths turned down
// before the job starts, kFailed for a job that could not start or broke off. 130 is the shell's
// convention for a program ended by SIGINT (128 + 2) and equals CancelSignals::kCancelledStatus,
// so a first and a second signal give the same status.
enum ExitStatus { kFinished = 0, kFailed = 1, kRefused = 2, kCancelled = 130 };

void complain(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
}

// While it lives, whatever is written to standard output goes to standard error.
class StandardOutputDiversion {
public:
    // The duplicate remembers where standard output really goes. The flush comes before the
    // switch, so text already buffered still reaches its original target. If dup() fails, nothing
    // is diverted.
    StandardOutputDiversion() : saved_(::dup(STDOUT_FILENO)) {
        std::fflush(stdout);
        if (saved_ >= 0) ::dup2(STDERR_FILENO, STDOUT_FILENO);
    }
    // Flushes while the descriptor still points to standard error; text left in the buffer would
    // otherwise come out on the restored standard output and spoil it.
    ~StandardOutputDiversion() {
        std::fflush(stdout);
        if (saved_ < 0) return;
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    // A copy would restore and close the same saved descriptor a second time.
    StandardOutputDiversion(const StandardOutputDiversion&) = delete;
    StandardOutputDiversion& operator=(const StandardOutputDiversion&) = delete;

private:
    // Owned by this object; negative when dup() failed and there is nothing to restore.
    int saved_;
};

std::string refusalLine(const std::string& source, const SourceMediaInfo& info) {
    return "Cannot encode " + source + ": " + SourceAcceptance::refusalReason(info);
}

// Builds the --json document, with the keys in the order they are set here. A refused source still
// gets its probe values, along with a code and a reason, but its "profiles" array stays empty and
// "projection" is absent, so a reader must look at "accepted" first.
nlohmann::ordered_json infoJson(const std::string& source, const JobSettings& chosen,
                                const SourceMediaInfo& info) {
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
    // Present only when the probe gave a reason, unlike the fixed keys above.
    if (!info.failureReason().empty()) out["probe"]["problem"] = info.failureReason();
    out["accepted"] = refusal == SourceAcceptance::Refusal::None;
    if (refusal == SourceAcceptance::Refusal::None) {
        // An explicit null, so the "refusal" key exists for accepted sources too.
        out["refusal"] = nullptr;
    } else {
        out["refusal"] = {{"code", SourceAcceptance::refusalCode(refusal)},
                          {"reason", SourceAcceptance::refusalReason(info)}};
    }
    out["profiles"] = json::array();
    if (refusal != SourceAcceptance::Refusal::None) return out;

    // A copy takes the picture size from the probe, which leaves the caller's options as they
    // were.
    JobSettings settings = chosen;
    settings.sourceWidth = info.getWidth();
    settings.sourceHeight = info.getHeight();
    const JobProjection projection(settings, info.getFrameRate(), info.getDuration());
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

// Probes the source and prints what was found, without setting up a job. The status follows
// acceptance alone. The existence check gets settings that hold only the source path, so the other
// options play no part in it.
int showInfo(const EncodeOptions& options) {
    const std::string& source = options.settings.sourcePath;
    JobSettings settings;
    settings.sourcePath = source;
    if (!JobInputValidator(settings).sourceExists()) {
        complain("Input video file not found: " + source);
        return kRefused;
    }
    // The probe writes its diagnostics to standard output; with --json they go to standard
    // error so the output stays one JSON document.
    std::optional<StandardOutputDiversion> diversion;
    if (options.json) diversion.emplace();
    SourceMediaInfo info(source);
    // Ends the diversion before anything is printed, as the results below belong on the real
    // standard output.
    diversion.reset();
    const bool accepted = SourceAcceptance::accepts(info);
    // With --json a refused source still yields a whole document on standard output; the refusal
    // line further down goes to standard error in both forms.
    if (options.json) {
        std::printf("%s\n", infoJson(source, options.settings, info).dump(2).c_str());
    } else {
        std::printf(
            "Width: %d\nHeight: %d\nDuration: %s\nFps: %2.2f\nAudio Channels: %s\n"
            "Audio Sample Rate: %d\n",
            info.getWidth(), info.getHeight(),
            FormatClockTime(static_cast<int32_t>(info.getDuration())).c_str(), info.getFrameRate(),
            info.getChannels() == 1 ? "Mono" : "Stereo", info.getSampleRate());
        if (accepted) std::printf("This source can be encoded.\n");
    }
    if (!accepted) complain(refusalLine(source, info));
    info.releaseDetector();
    return accepted ? kFinished : kRefused;
}

// Redraws one line in place on a terminal; elsewhere prints a plain line every few seconds.
class ProgressPrinter {
public:
    // The terminal test is made once and on standard error, where the lines go, so redirecting
    // standard output does not change the style.
    explicit ProgressPrinter(bool quiet) : quiet_(quiet), terminal_(::isatty(STDERR_FILENO)) {}

    void show(const JobProgress::Display& display, int64_t now) {
        if (quiet_) return;
        const std::string line = display.status + "  Elapsed " + FormatClockTime(display.elapsed) +
                                 "  Remaining " + FormatClockTime(display.remaining);
        if (terminal_) {
            // Padding to 72 columns wipes the tail of a longer line drawn before. There is no
            // newline, so the next carriage return draws over the same line.
            std::fprintf(stderr, "\r%-72s", line.c_str());
            drawn_ = true;
        } else if (now - lastLine_ >= 5) {
            std::fprintf(stderr, "%s\n", line.c_str());
            lastLine_ = now;
        }
    }

    // Moves off the redrawn line so that later messages start on a fresh one. It prints nothing
    // when no line was drawn, and a second call adds no further newline.
    void finish() {
        if (drawn_) std::fprintf(stderr, "\n");
        drawn_ = false;
    }

private:
    bool quiet_;
    bool terminal_;
    bool drawn_ = false;
    // Clock time of the last plain line. Zero lies far below any current time, so the first call
    // prints at once; after a line at second 1000 the next comes at 1005 or later.
    int64_t lastLine_ = 0;
};

// The same pages the window writes, with the player files taken from the program's shared files. A
// missing player file does not undo the encoding: it is reported and the status stays 0.
void writeWebPage(const EncodeOptions& options, const JobSettings& settings,
                  const JobSetup& setup) {
    // One request serves both generators. Its paths and profiles come from the settings the job
    // ran with, its picture size from the job setup.
    HtmlPageRequest request;
    request.outputPath = settings.outputPath;
    request.modemSelected = settings.profiles[0];
    request.lofiSelected = settings.profiles[1];
    request.graphicToolBar = options.toolbar;
    request.largestWidth = setup.largestOutputWidth();
    request.largestHeight = setup.largestOutputHeight();
    request.applicationDirectory = ProgramLocation::sharedFilesDirectory();
    const HtmlPageResult result = HtmlPageGenerator().GenerateHtmlPage(request);
    for (const std::string& problem : result.problems) complain(problem);
    if (result.pageWritten) std::printf("Web page %s\n", result.pagePath.c_str());
    // Attempted even when the first page had problems, so one failure does not cost the user both
    // pages.
    const HtmlPageResult player = PlayerPageGenerator().GeneratePlayerPage(request);
    for (const std::string& problem : player.problems) complain(problem);
    if (player.pageWritten) std::printf("Player page %s\n", player.pagePath.c_str());
}

// Relative paths on the command line mean the current folder; the shared rules expect a folder
// part in the output path.
std::string absolute(const std::string& path) {
    std::error_code error;
    const auto full = std::filesystem::absolute(path, error);
    // On an error the path is used as given. Otherwise "../a.avi" seen from /home/u becomes
    // /home/a.avi; the normalising works on the text alone and does not resolve symbolic links.
    return error ? path : full.lexically_normal().string();
}

// Takes one encode from its checks to its exit status. Each check that fails returns kRefused with
// its own message. The job then runs in the background while this thread wakes at least every 200
// ms to feed the terminal line and the report, and the runner's result picks the last message and
// the status.
int encode(const EncodeOptions& options, CancelSignals& signals) {
    JobSettings settings = options.settings;
    settings.sourcePath = absolute(settings.sourcePath);
    settings.outputPath = absolute(settings.outputPath);
    const JobInputValidator validator(settings);
    if (auto issue = validator.checkPaths()) {
        complain(issue->message);
        return kRefused;
    }
    // The job takes the source's streams from this probe rather than opening the source again.
    SourceMediaInfo info(settings.sourcePath);
    {
        const bool accepted = SourceAcceptance::accepts(info);
        // Must be filled in before settings goes to SetUpEncodingJob() below.
        settings.sourceWidth = info.getWidth();
        settings.sourceHeight = info.getHeight();
        info.releaseDetector();
        if (!accepted) {
            // Names the source as it was typed, not by the absolute path made above.
            complain(refusalLine(options.settings.sourcePath, info));
            return kRefused;
        }
    }
    // Placed after the probe, so a source that cannot be encoded is reported as such even when the
    // output exists as well.
    if (validator.outputExists() && !options.overwrite) {
        complain("Output video file already exists: " + settings.outputPath +
                 " (give --overwrite to replace it)");
        return kRefused;
    }
    if (auto issue = validator.checkRest()) {
        complain(issue->message);
        return kRefused;
    }

    std::optional<ProgressReport> report;
    if (!options.progressTarget.empty()) {
        // A slip of the fingers must not truncate the video the job is about to read or replace.
        for (const std::string& path : {settings.sourcePath, settings.outputPath}) {
            std::error_code error;
            // Compares the files themselves, so a link or another spelling of the same path is
            // caught too. For an output that does not exist yet the result is false, and the error
            // is ignored on purpose. This has to come before open().
            if (std::filesystem::equivalent(options.progressTarget, path, error)) {
                complain("--progress: " + options.progressTarget + " is the source or the output");
                return kRefused;
            }
        }
        report.emplace(options.progressTarget);
        if (!report->open()) {
            complain("--progress: " + report->error());
            return kRefused;
        }
        // A reader that goes away must not end the job.
        std::signal(SIGPIPE, SIG_IGN);
    }

    // Kept in a variable because writeWebPage() reads the largest output size from it after the
    // job.
    JobSetup setup;
    JobRunner runner(setup.SetUpEncodingJob(settings, info));

    // A signal that came while the source was probed ends here, before anything is written.
    if (signals.interrupted()) return kCancelled;
    // Start of the elapsed time in the display, the report and the closing message, in whole
    // seconds.
    const auto clockStart = std::time(nullptr);
    if (!runner.start()) {
        complain("Can't create thread!");
        return kFailed;
    }
    JobProgress progress(clockStart);
    ProgressPrinter printer(options.quiet);
    ProgressReport::Update latest;
    // Fills latest, which the loop and the closing report share. Elapsed time is measured here
    // from clockStart; of the display only the remaining time is used.
    auto reportUpdate = [&](const JobRunner::Snapshot& snapshot,
                            const JobProgress::Display& display) {
        // Streams are counted from 1 in the report. With three streams, index 0 gives 1, and index
        // 3, past the last one, is held at 3.
        latest.stream = std::min(snapshot.streamIndex + 1, snapshot.streamCount);
        latest.streams = snapshot.streamCount;
        latest.streamPercent = snapshot.streamPercent;
        latest.percent = snapshot.jobPercent;
        latest.elapsedSeconds = static_cast<int32_t>(std::time(nullptr) - clockStart);
        latest.remainingSeconds = display.remaining;
        latest.bytesWritten = snapshot.bytesWritten;
    };
    // A signal that came since the check above is not lost, as onInterrupt() then calls the
    // handler at once. Set after start(), so cancel() is called on a runner that has been started.
    signals.onInterrupt([&runner] { runner.cancel(); });
    // Equals no current clock time, so the first block is written without waiting for the second
    // to change.
    int64_t lastReport = -1;
    while (!runner.waitForEnd(std::chrono::milliseconds(200))) {
        const JobRunner::Snapshot snapshot = runner.snapshot();
        // Once the index has reached the count there is no current stream to describe, so the last
        // display stays.
        if (snapshot.streamIndex < snapshot.streamCount) {
            const auto now = std::time(nullptr);
            const JobProgress::Display display =
                progress.update(snapshot.streamPercent, snapshot.streamIndex, snapshot.streamCount,
                                snapshot.jobPercent, now);
            printer.show(display, now);
            reportUpdate(snapshot, display);
            // At most one block a second, like the terminal line.
            if (report && now != lastReport) {
                report->write(latest);
                lastReport = now;
            }
        }
    }
    // The handler refers to runner, a local of this function, while signals lives on in main(); it
    // must be gone before encode() returns. A first signal from here on only sets the flag.
    signals.onInterrupt(nullptr);
    printer.finish();
    if (report) {
        // A default display supplies the remaining time for the closing block; the other figures
        // come from a fresh snapshot.
        JobProgress::Display last;
        reportUpdate(runner.snapshot(), last);
        const ContainerJob::Result result = runner.result();
        // The last snapshot may stop short of the end, so a finished job is put at 100 explicitly.
        // A cancelled or failed one keeps the percentages it had reached.
        if (result == ContainerJob::Result::Finished) latest.percent = latest.streamPercent = 100;
        report->end(latest, result == ContainerJob::Result::Finished    ? "finished"
                            : result == ContainerJob::Result::Cancelled ? "cancelled"
                                                                        : "failed");
    }

    // The runner's result decides, not signals.interrupted(): a job that finished although Ctrl-C
    // came late still returns 0.
    switch (runner.result()) {
        case ContainerJob::Result::Finished:
            std::printf(
                "Finished encoding %s: %d profile(s), total time %s\n", settings.outputPath.c_str(),
                runner.snapshot().streamCount,
                FormatClockTime(static_cast<int32_t>(std::time(nullptr) - clockStart)).c_str());
            // Reached only by a finished job, so a cancelled or failed one leaves no new pages.
            // The local settings are passed because their output path is absolute.
            if (options.html) writeWebPage(options, settings, setup);
            return kFinished;
        case ContainerJob::Result::Cancelled:
            complain("Encoding Canceled");
            return kCancelled;
        case ContainerJob::Result::Failed:
            break;
    }
    complain("Encoding failed: " + runner.reason());
    return kFailed;
}

}  // namespace

// Handles usage and version first, then hands over to showInfo() or encode(), whose status becomes
// the program's.
int main(int argc, char** argv) {
    // Before anything else, so that no thread can start without the signals blocked, and a
    // Ctrl-C during the checks and the probe ends with the cancel status too.
    CancelSignals signals;
    std::string error;
    const std::optional<EncodeOptions> options = EncodeOptions::parse(argc, argv, error);
    // No options has two meanings, told apart by the error text. Without one the usage goes to
    // standard output with status 0; with one, the message and the usage go to standard error with
    // status 2.
    if (!options) {
        if (!error.empty()) std::fprintf(stderr, "ardentcast-encode: %s\n", error.c_str());
        std::fprintf(error.empty() ? stdout : stderr, "%s", EncodeOptions::usage());
        return error.empty() ? 0 : kRefused;
    }
    if (options->version) {
        std::printf("ardentcast-encode (%s) %s, %s, %s\n", ProductInfo::kEdition,
                    ProductInfo::kVersionNumber, ProductInfo::kBuild, ProductInfo::kBuildDate);
        return kFinished;
    }
    return options->info ? showInfo(*options) : encode(*options, signals);
}
