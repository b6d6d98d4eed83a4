/*
 * Keeps one process-wide sink behind a mutex held during each call, so setSink waits for a running
 * one and a sink must not call back here.
 */
#include "base/Diagnostics.h"

#include <mutex>

namespace {

std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

Diagnostics::Sink& currentSink() {
    static Diagnostics::Sink sink;
    return sink;
}

}  // namespace

void Diagnostics::setSink(Sink sink) {
    std::lock_guard<std::mutex> lock(sinkMutex());
    currentSink() = std::move(sink);
}

void Diagnostics::report(const std::string& line) {
    std::lock_guard<std::mutex> lock(sinkMutex());
    if (currentSink()) currentSink()(line);
}
