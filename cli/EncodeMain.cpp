// ardentcast-encode: the encoder without a window. Same validation, same source acceptance and
// same job setup as the window.

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "cli/EncodeOptions.h"
#include "container/ContainerWriter.h"
#include "job/ClockTime.h"
#include "job/JobInputValidator.h"
#include "job/JobProgress.h"
#include "job/JobRunner.h"
#include "job/JobSetup.h"
#include "job/SourceAcceptance.h"
#include "source/SourceMediaInfo.h"
#include "web/HtmlPageGenerator.h"
#include "web/PlayerPageGenerator.h"
#include "web/ProgramLocation.h"

namespace {

enum ExitStatus { kFinished = 0, kFailed = 1, kRefused = 2, kCancelled = 130 };

volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int) {
    interrupted = 1;
}

void complain(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
}

int showInfo(const std::string& source) {
    JobSettings settings;
    settings.sourcePath = source;
    if (!JobInputValidator(settings).sourceExists()) {
        complain("Input video file not found");
        return kRefused;
    }
    SourceMediaInfo info(source);
    std::printf(
        "Width: %d\nHeight: %d\nDuration: %s\nFps: %2.2f\nAudio Channels: %s\n"
        "Audio Sample Rate: %d\n",
        info.getWidth(), info.getHeight(),
        FormatClockTime(static_cast<int32_t>(info.getDuration())).c_str(), info.getFrameRate(),
        info.getChannels() == 1 ? "Mono" : "Stereo", info.getSampleRate());
    const bool accepted = SourceAcceptance::accepts(info);
    info.releaseDetector();
    if (!accepted) {
        std::printf("%s", SourceAcceptance::refusalMessage().c_str());
        return kRefused;
    }
    std::printf("This source can be encoded.\n");
    return kFinished;
}

// Redraws one line in place on a terminal; elsewhere prints a plain line every few seconds.
class ProgressPrinter {
public:
    explicit ProgressPrinter(bool quiet) : quiet_(quiet), terminal_(::isatty(STDERR_FILENO)) {}

    void show(const JobProgress::Display& display, int64_t now) {
        if (quiet_) return;
        const std::string line = display.status + "  Elapsed " + FormatClockTime(display.elapsed) +
                                 "  Remaining " + FormatClockTime(display.remaining);
        if (terminal_) {
            std::fprintf(stderr, "\r%-72s", line.c_str());
            drawn_ = true;
        } else if (now - lastLine_ >= 5) {
            std::fprintf(stderr, "%s\n", line.c_str());
            lastLine_ = now;
        }
    }

    void finish() {
        if (drawn_) std::fprintf(stderr, "\n");
        drawn_ = false;
    }

private:
    bool quiet_;
    bool terminal_;
    bool drawn_ = false;
    int64_t lastLine_ = 0;
};

// The same pages the window writes, with the player files taken from beside this program. A
// missing player file does not undo the encoding: it is reported and the status stays 0.
void writeWebPage(const EncodeOptions& options, const JobSettings& settings,
                  const JobSetup& setup) {
    HtmlPageRequest request;
    request.outputPath = settings.outputPath;
    request.modemSelected = settings.profiles[0];
    request.lofiSelected = settings.profiles[1];
    request.graphicToolBar = options.toolbar;
    request.largestWidth = setup.largestOutputWidth();
    request.largestHeight = setup.largestOutputHeight();
    request.applicationDirectory = ProgramLocation::directory();
    const HtmlPageResult result = HtmlPageGenerator().GenerateHtmlPage(request);
    for (const std::string& problem : result.problems) complain(problem);
    if (result.pageWritten) std::printf("Web page %s\n", result.pagePath.c_str());
    const HtmlPageResult player = PlayerPageGenerator().GeneratePlayerPage(request);
    for (const std::string& problem : player.problems) complain(problem);
    if (player.pageWritten) std::printf("Player page %s\n", player.pagePath.c_str());
}

// Relative paths on the command line mean the current folder; the shared rules expect a folder
// part in the output path.
std::string absolute(const std::string& path) {
    std::error_code error;
    const auto full = std::filesystem::absolute(path, error);
    return error ? path : full.lexically_normal().string();
}

int encode(const EncodeOptions& options) {
    JobSettings settings = options.settings;
    settings.sourcePath = absolute(settings.sourcePath);
    settings.outputPath = absolute(settings.outputPath);
    const JobInputValidator validator(settings);
    if (auto issue = validator.checkPaths()) {
        complain(issue->message);
        return kRefused;
    }
    {
        SourceMediaInfo info(settings.sourcePath);
        const bool accepted = SourceAcceptance::accepts(info);
        settings.sourceWidth = info.getWidth();
        settings.sourceHeight = info.getHeight();
        info.releaseDetector();
        if (!accepted) {
            complain(SourceAcceptance::refusalMessage());
            return kRefused;
        }
    }
    if (validator.outputExists() && !options.overwrite) {
        complain("Output video file already exists: " + settings.outputPath +
                 " (give --overwrite to replace it)");
        return kRefused;
    }
    if (auto issue = validator.checkRest()) {
        complain(issue->message);
        return kRefused;
    }

    JobSetup setup;
    JobRunner runner(setup.SetUpEncodingJob(settings));

    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    const auto clockStart = std::time(nullptr);
    if (!runner.start()) {
        complain("Can't create thread!");
        return kFailed;
    }
    JobProgress progress(clockStart);
    ProgressPrinter printer(options.quiet);
    bool cancelSent = false;
    while (!runner.waitForEnd(std::chrono::milliseconds(200))) {
        if (interrupted && !cancelSent) {
            runner.cancel();
            cancelSent = true;
        }
        const JobRunner::Snapshot snapshot = runner.snapshot();
        if (snapshot.streamIndex < snapshot.streamCount) {
            const auto now = std::time(nullptr);
            printer.show(progress.update(snapshot.streamPercent, snapshot.streamIndex,
                                         snapshot.streamCount, snapshot.jobPercent, now),
                         now);
        }
    }
    printer.finish();

    switch (runner.result()) {
        case ContainerJob::Result::Finished:
            std::printf(
                "Finished encoding %s: %d profile(s), total time %s\n", settings.outputPath.c_str(),
                runner.snapshot().streamCount,
                FormatClockTime(static_cast<int32_t>(std::time(nullptr) - clockStart)).c_str());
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

int main(int argc, char** argv) {
    std::string error;
    const std::optional<EncodeOptions> options = EncodeOptions::parse(argc, argv, error);
    if (!options) {
        if (!error.empty()) std::fprintf(stderr, "ardentcast-encode: %s\n", error.c_str());
        std::fprintf(error.empty() ? stdout : stderr, "%s", EncodeOptions::usage());
        return error.empty() ? 0 : kRefused;
    }
    return options->info ? showInfo(options->settings.sourcePath) : encode(*options);
}
