#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "preview/ForwardingPage.h"
#include "preview/LoopbackFileServer.h"

// "Show video" for one job, shared by the window and the command line: a LoopbackFileServer for
// the files of the job's player page, and the way the browser is sent there. The browser is
// started on a ForwardingPage, never on the server's address, so the secret stays off every
// command line; that page is removed as soon as the browser has come through to the player page,
// or when the preview ends.
class PagePreview {
public:
    // Starts the user's browser on a file: address. The window passes the toolkit's launcher,
    // the command line its own.
    using Launcher = std::function<Expected<void>(const std::string& fileAddress)>;

    explicit PagePreview(const std::string& outputPath,
                         LoopbackFileServer::Observer observer = LoopbackFileServer::Observer(),
                         LoopbackFileServer::Limits limits = LoopbackFileServer::Limits());

    // Starts the server.
    Expected<void> start();
    const std::string& outputPath() const { return server_.outputPath(); }
    std::string pageAddress() const { return server_.pageAddress(); }
    // Writes a forwarding page into the user's private folder and launches the browser on it.
    Expected<void> openInBrowser(const Launcher& launch);
    // The forwarding page while it is there, else empty.
    std::string forwardingPagePath() const;
    // Removes the forwarding page now, if there is one: for a program about to end at once,
    // whose destructors will not run. Quick, and safe from any thread.
    void removeForwardingPage();

private:
    void noteOutcome(const LoopbackFileServer::Outcome& outcome);

    LoopbackFileServer::Observer observer_;
    mutable std::mutex mutex_;  // guards forwarding_
    std::unique_ptr<ForwardingPage> forwarding_;
    // Last, so it stops first, while what its observer uses is still there.
    LoopbackFileServer server_;
};
