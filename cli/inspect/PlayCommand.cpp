#include "cli/inspect/PlayCommand.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/PrintableText.h"
#include "cli/CancelSignals.h"
#include "cli/inspect/BrowserLauncher.h"
#include "container/AcfFormat.h"
#include "container/ContainerReader.h"
#include "page/PagePaths.h"
#include "page/PlayerPageGenerator.h"
#include "page/ProgramLocation.h"
#include "preview/ShowVideo.h"

namespace {

constexpr char kProgram[] = "ardentcast-inspect";
constexpr int kFailed = 1;
constexpr std::size_t kLongestTarget = 200;
// How often the wait for the signal looks after the browser's opener.
constexpr std::chrono::milliseconds kPoll{250};

void complain(const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
}

// The reader has held every profile's picture size to the format's limits.
int32_t largestProperty(const ContainerReader& reader, const char* key) {
    int64_t largest = 0;
    for (const auto& stream : reader.streams()) {
        if (stream.isAV()) largest = std::max(largest, stream.number(key).value_or(0));
    }
    return static_cast<int32_t>(largest);
}

}  // namespace

PlayCommand::PlayCommand(std::string file, bool openBrowser)
    : file_(std::move(file)), openBrowser_(openBrowser) {}

std::string PlayCommand::failureLine(const LoopbackFileServer::Outcome& outcome) {
    std::string line =
        std::to_string(outcome.status) + " " + LoopbackFileServer::reasonPhrase(outcome.status);
    if (outcome.method.empty() && outcome.target.empty()) return line;
    using PrintableText::Style;
    return line + ": " + PrintableText::escaped(outcome.method, Style::Percent, kLongestTarget) +
           " " + PrintableText::escaped(outcome.target, Style::Percent, kLongestTarget);
}

int PlayCommand::run() {
    // First, before the server's threads: they inherit the blocked signals.
    CancelSignals signals;

    std::error_code error;
    const std::string path = std::filesystem::absolute(file_, error).string();
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        // The server opens no link, so the page could not reach the video.
        complain(file_ + ": a symbolic link: name the file it leads to");
        return kFailed;
    }
    ContainerReader reader;
    if (!reader.open(path)) {
        complain(file_ + ": " + reader.error());
        return kFailed;
    }
    if (!preparePage(path, reader)) return kFailed;
    if (signals.interrupted()) return CancelSignals::kCancelledStatus;

    ShowVideo preview([](const LoopbackFileServer::Outcome& outcome) {
        if (outcome.failed()) complain(failureLine(outcome));
    });
    // A second signal ends the program at once, with no destructor run: the forwarding page,
    // which holds the server's secret, goes first. On the way out the page goes before those
    // last words do, so at no moment can a second signal leave it behind.
    signals.onSecondSignal([&preview] { preview.removeForwardingPage(); });
    const struct PageGoesFirst {
        CancelSignals& signals;
        ShowVideo& preview;
        ~PageGoesFirst() {
            preview.removeForwardingPage();
            signals.onSecondSignal(nullptr);
        }
    } pageGoesFirst{signals, preview};

    BrowserLauncher browser;
    ShowVideo::Launcher launch;
    if (openBrowser_) {
        launch = [&browser](const std::string& address) { return browser.launch(address); };
    }
    const auto shown = preview.show(path, launch);
    if (!shown) {
        complain("cannot serve " + file_ + ": " + shown.reason());
        return kFailed;
    }
    std::printf("%s\n", shown->pageAddress.c_str());
    std::fflush(stdout);
    if (!shown->browser) complain("cannot open the browser: " + shown->browser.reason());
    while (!signals.waitFor(kPoll)) {
        const Expected<void> opened = browser.collect();
        if (!opened) complain("cannot open the browser: " + opened.reason());
    }
    return CancelSignals::kCancelledStatus;
}

bool PlayCommand::preparePage(const std::string& path, const ContainerReader& reader) {
    HtmlPageRequest request;
    request.outputPath = path;
    request.applicationDirectory = ProgramLocation::sharedFilesDirectory();
    std::error_code error;
    const std::string page = PlayerPageGenerator::pagePathOf(path);
    const std::string folder = PagePaths::besideOutput(path, PlayerPageGenerator::kPlayerFolder);
    if (std::filesystem::exists(page, error)) {
        // A page of the user's is never written over; only the player it needs is put back.
        if (std::filesystem::is_directory(folder, error)) return true;
        const auto problems = PlayerPageGenerator().CopyPlayerFolder(request);
        for (const std::string& problem : problems) complain(problem);
        return problems.empty();
    }
    request.largestWidth = largestProperty(reader, AcfFormat::Key::kVideoWidth);
    request.largestHeight = largestProperty(reader, AcfFormat::Key::kVideoHeight);
    const HtmlPageResult result = PlayerPageGenerator().GeneratePlayerPage(request);
    for (const std::string& problem : result.problems) complain(problem);
    if (result.pageWritten) std::printf("Player page %s\n", page.c_str());
    return result.pageWritten && result.problems.empty();
}
