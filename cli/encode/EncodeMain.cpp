// ardentcast-encode: the encoder without a window. Its options become the request of the same
// encode session the window drives, and a printer shows what the session reports.

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "cli/CancelSignals.h"
#include "cli/ProgramStart.h"
#include "cli/encode/EncodeOptions.h"
#include "cli/encode/EncodePrinter.h"
#include "cli/encode/ProgressReport.h"
#include "cli/encode/SourceInfoPrinter.h"
#include "job/EncodeSession.h"
#include "report/OutcomeText.h"

namespace {

// Relative paths on the command line mean the current folder; the shared rules expect a folder
// part in the output path.
std::string absolute(const std::string& path) {
    std::error_code error;
    const auto full = std::filesystem::absolute(path, error);
    return error ? path : full.lexically_normal().string();
}

// The report of --progress, checked and opened before anything is encoded: a slip of the fingers
// must not truncate the video the job is about to read or replace.
std::optional<ProgressReport> openReport(const std::string& target, const JobSettings& settings,
                                         std::string& error) {
    for (const std::string& path : {settings.sourcePath, settings.outputPath}) {
        std::error_code ignored;
        if (std::filesystem::equivalent(target, path, ignored)) {
            error = "--progress: " + target + " is the source or the output";
            return std::nullopt;
        }
    }
    std::optional<ProgressReport> report(std::in_place, target);
    if (!report->open()) {
        error = "--progress: " + report->error();
        return std::nullopt;
    }
    // A reader that goes away must not end the job.
    std::signal(SIGPIPE, SIG_IGN);
    return report;
}

int encode(const EncodeOptions& options, CancelSignals& signals) {
    EncodeSession::Request request;
    request.settings = options.settings;
    request.settings.sourcePath = absolute(options.settings.sourcePath);
    request.settings.outputPath = absolute(options.settings.outputPath);
    request.writePages = options.html;
    request.graphicToolBar = options.toolbar;

    std::optional<ProgressReport> report;
    if (!options.progressTarget.empty()) {
        std::string error;
        report = openReport(options.progressTarget, request.settings, error);
        if (!report) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return OutcomeText::Usage;
        }
    }
    EncodePrinter printer(options.settings.sourcePath, request.settings.outputPath,
                          options.overwrite, options.quiet, report ? &*report : nullptr);
    EncodeSession session(std::move(request), printer);
    // Also a signal that came during the start-up: the session then ends before it writes.
    signals.onInterrupt([cancel = session.cancelHandle()] { cancel->cancel(); });
    const EncodeSession::Outcome outcome = session.run();
    signals.onInterrupt(nullptr);
    return OutcomeText::encoderExitStatus(outcome.kind);
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything else, so that no thread can start without the signals blocked, and a
    // Ctrl-C during the checks and the probe ends with the cancel status too.
    CancelSignals signals;
    std::string error;
    const std::optional<EncodeOptions> options = EncodeOptions::parse(argc, argv, error);
    if (!options) return ProgramStart::usage("ardentcast-encode", error, EncodeOptions::usage());
    if (options->version) return ProgramStart::version("ardentcast-encode");
    // The engine's own lines, for whoever looks into a problem.
    if (options->verbose) ProgramStart::showDiagnostics("ardentcast-encode");
    const int status =
        options->info ? SourceInfoPrinter::show(*options) : encode(*options, signals);
    ProgramStart::stopDiagnostics();
    return status;
}
