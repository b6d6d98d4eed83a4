/*
 * Sends the browser to the served player page by way of a temporary forwarding page.
 * openInBrowser() creates that page and launches on its file address; outcomes reported by the
 * server reach noteOutcome(), which drops the page once the player page has been served. Both
 * sides, and the removal on demand, meet in forwarding_ under mutex_.
 */
#include "preview/PagePreview.h"

#include "preview/UserRuntimeFolder.h"

PagePreview::PagePreview(const std::string& outputPath, LoopbackFileServer::Observer observer,
                         LoopbackFileServer::Limits limits)
    : observer_(std::move(observer)),
      server_(outputPath, limits,
              [this](const LoopbackFileServer::Outcome& outcome) { noteOutcome(outcome); }) {}

Expected<void> PagePreview::start() {
    return server_.start();
}

Expected<void> PagePreview::openInBrowser(const Launcher& launch) {
    const std::string folder = UserRuntimeFolder::path();
    std::string address;
    {
        // Made under the lock, so that removeForwardingPage() never misses a page that exists.
        std::lock_guard<std::mutex> lock(mutex_);
        Expected<std::unique_ptr<ForwardingPage>> page =
            ForwardingPage::create(folder, pageAddress());
        if (!page) return page.error();
        forwarding_ = std::move(*page);
        address = forwarding_->fileAddress();
    }
    // Launched with the lock released, since the browser's first request can bring noteOutcome()
    // to the same mutex; the copied address outlives the page.
    Expected<void> launched = launch(address);
    if (!launched) {
        std::lock_guard<std::mutex> lock(mutex_);
        forwarding_.reset();
    }
    return launched;
}

std::string PagePreview::forwardingPagePath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return forwarding_ ? forwarding_->path() : std::string();
}

void PagePreview::removeForwardingPage() {
    std::lock_guard<std::mutex> lock(mutex_);
    forwarding_.reset();
}

void PagePreview::noteOutcome(const LoopbackFileServer::Outcome& outcome) {
    if (outcome.method == "GET" && outcome.status == 200 &&
        outcome.target == "/" + server_.pageName()) {
        std::lock_guard<std::mutex> lock(mutex_);
        forwarding_.reset();
    }
    // Called outside the lock, so an observer may itself ask for forwardingPagePath().
    if (observer_) observer_(outcome);
}
