#include "job/SourceProbe.h"

#include <filesystem>
#include <new>
#include <utility>

#include "source/SourceMediaInfo.h"
#include "source/SourceStill.h"

std::shared_ptr<const SourceMediaInfo> SourceProbe::probeFile(const std::string& path,
                                                              const std::atomic<bool>& interrupt) {
    auto info = std::make_shared<SourceMediaInfo>(path, &interrupt);
    info->releaseDetector();
    return info;
}

SourceProbe::SourceProbe(Reports reports, Prober prober)
    : reports_(std::move(reports)), prober_(std::move(prober)), worker_([this] { run(); }) {}

SourceProbe::~SourceProbe() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        if (current_) current_->store(true);
    }
    wake_.notify_all();
    worker_.join();
}

uint64_t SourceProbe::request(const std::string& path, int32_t stillWidth, int32_t stillHeight) {
    Request next;
    next.path = path;
    next.stillWidth = stillWidth;
    next.stillHeight = stillHeight;
    next.interrupt = std::make_shared<std::atomic<bool>>(false);
    uint64_t ticket;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ticket = next.ticket = ++newest_;
        if (current_) current_->store(true);
        // A request that has not begun yet is simply replaced.
        pending_ = std::move(next);
    }
    wake_.notify_all();
    return ticket;
}

void SourceProbe::run() {
    for (;;) {
        Request request;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || pending_.has_value(); });
            if (stopping_) return;
            request = std::move(*pending_);
            pending_.reset();
            current_ = request.interrupt;
        }
        serve(request);
        std::lock_guard<std::mutex> lock(mutex_);
        current_.reset();
    }
}

void SourceProbe::serve(const Request& request) {
    const std::atomic<bool>& interrupted = *request.interrupt;
    Finding finding;
    finding.ticket = request.ticket;
    finding.path = request.path;
    // Asked here rather than by the front end: even a look at a path can stall on a dead mount.
    std::error_code error;
    try {
        if (std::filesystem::is_regular_file(request.path, error)) {
            finding.info = prober_(request.path, interrupted);
        }
    } catch (const std::bad_alloc&) {
        // Reported as nothing found, so the front end is not left waiting; a job's session then
        // probes for itself and says what is wrong.
        finding.info.reset();
    }
    finding.stillFollows = finding.info && request.stillWidth > 0 && request.stillHeight > 0 &&
                           reports_.stillMade != nullptr;
    // What an interrupted probe found is only what the interrupt left of it.
    if (interrupted) return;
    const bool stillFollows = finding.stillFollows;
    reports_.probed(std::move(finding));
    if (!stillFollows) return;

    Still still;
    still.ticket = request.ticket;
    try {
        still.picture =
            SourceStill::grab(request.path, request.stillWidth, request.stillHeight, &interrupted);
    } catch (const std::bad_alloc&) {
        still.picture = RgbPicture();
    }
    if (interrupted) return;
    reports_.stillMade(std::move(still));
}
