/*
 * Holds at most one preview and reuses it while the same output is asked for; a different output
 * replaces the server, and mutex_ keeps the other methods from seeing preview_ change midway.
 */
#include "preview/ShowVideo.h"

#include <utility>

ShowVideo::ShowVideo(LoopbackFileServer::Observer observer) : observer_(std::move(observer)) {}

Expected<ShowVideo::Shown> ShowVideo::show(const std::string& outputPath, const Launcher& launch) {
    if (!preview_ || preview_->outputPath() != outputPath) {
        // The old server stops first: one preview at a time, whatever the outcome of the new one.
        std::unique_ptr<PagePreview> old;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            old = std::move(preview_);
        }
        // Stopped outside the lock, so forwardingPagePath() and removeForwardingPage() need not
        // wait for it.
        old.reset();
        auto preview = std::make_unique<PagePreview>(outputPath, observer_);
        // On failure preview_ stays null, so the next show() starts afresh.
        if (Expected<void> started = preview->start(); !started) return started.error();
        std::lock_guard<std::mutex> lock(mutex_);
        preview_ = std::move(preview);
    }
    Shown shown;
    shown.pageAddress = preview_->pageAddress();
    if (launch) shown.browser = preview_->openInBrowser(launch);
    return shown;
}

std::string ShowVideo::forwardingPagePath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return preview_ ? preview_->forwardingPagePath() : std::string();
}

void ShowVideo::removeForwardingPage() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (preview_) preview_->removeForwardingPage();
}
