#include "preview/PagePreview.h"

#include "preview/UserRuntimeFolder.h"

PagePreview::PagePreview(const std::string& outputPath, LoopbackFileServer::Observer observer,
                         LoopbackFileServer::Limits limits)
    : observer_(std::move(observer)),
      server_(outputPath, limits,
              [this](const LoopbackFileServer::Outcome& outcome) { noteOutcome(outcome); }) {}

bool PagePreview::start(std::string& reason) {
    return server_.start(reason);
}

bool PagePreview::openInBrowser(const Launcher& launch, std::string& reason) {
    const std::string folder = UserRuntimeFolder::path();
    std::string address;
    {
        // Made under the lock, so that removeForwardingPage() never misses a page that exists.
        std::lock_guard<std::mutex> lock(mutex_);
        forwarding_ = ForwardingPage::create(folder, pageAddress(), reason);
        if (!forwarding_) return false;
        address = forwarding_->fileAddress();
    }
    if (launch(address, reason)) return true;
    std::lock_guard<std::mutex> lock(mutex_);
    forwarding_.reset();
    return false;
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
    if (observer_) observer_(outcome);
}
