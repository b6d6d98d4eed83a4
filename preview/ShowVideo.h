#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "base/Expected.h"
#include "preview/LoopbackFileServer.h"
#include "preview/PagePreview.h"

// "Show video" in one call, for the window and for ardentcast-inspect --play alike: serves the
// files of an output's player page on 127.0.0.1 and starts the browser on a private page that
// leads there (PagePreview). The server of the output shown last goes on serving, since the
// browser may still be reading the video, until another output is shown or this object goes.
class ShowVideo {
public:
    using Launcher = PagePreview::Launcher;

    struct Shown {
        // The player page's address, secret included: whoever has it can watch the video.
        std::string pageAddress;
        // Whether the browser was started; a success when none was asked for.
        Expected<void> browser;
    };

    // observer: told of every request the servers answer, on their threads.
    explicit ShowVideo(LoopbackFileServer::Observer observer = LoopbackFileServer::Observer());

    // Serves outputPath's page (the running server when it serves that output already) and, when
    // launch is given, opens the browser on it. The error: the page cannot be served, and no
    // browser was started.
    Expected<Shown> show(const std::string& outputPath, const Launcher& launch);
    // The page that leads the browser on while it is there, else empty.
    std::string forwardingPagePath() const;
    // Removes that page now: for a program about to end at once, whose destructors will not
    // run. Quick, and safe from any thread.
    void removeForwardingPage();

private:
    LoopbackFileServer::Observer observer_;
    // Guards which preview preview_ is; only show() replaces it, so its own reads need no lock.
    mutable std::mutex mutex_;
    std::unique_ptr<PagePreview> preview_;
};
