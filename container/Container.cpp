#include "container/Container.h"

#include <algorithm>

Container::Container(std::string path) : path_(std::move(path)) {}

// The streams go first (they may still refer to the container's data while they are destroyed);
// path and properties follow as members.
Container::~Container() {
    std::lock_guard<std::mutex> lock(streamsMutex_);
    streams_.clear();
}

int32_t Container::addStream(std::unique_ptr<ContentStream> stream) {
    std::lock_guard<std::mutex> lock(streamsMutex_);
    streams_.push_back(std::move(stream));
    const auto count = static_cast<int32_t>(streams_.size());
    streamCount_.store(count);
    return count;
}

ContentStream& Container::streamAt(int32_t index) {
    // The lock covers only the lookup: attach() of the returned stream may call addStream.
    std::lock_guard<std::mutex> lock(streamsMutex_);
    return *streams_.at(static_cast<std::size_t>(index));
}

std::vector<ContentStream*> Container::streamList() {
    std::lock_guard<std::mutex> lock(streamsMutex_);
    std::vector<ContentStream*> list;
    list.reserve(streams_.size());
    for (const auto& stream : streams_) list.push_back(stream.get());
    return list;
}

void Container::moveToFront(int32_t index) {
    std::lock_guard<std::mutex> lock(streamsMutex_);
    const auto chosen = streams_.begin() + index;
    std::rotate(streams_.begin(), chosen, chosen + 1);
}
