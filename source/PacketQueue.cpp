#include "source/PacketQueue.h"

PacketQueue::PacketQueue(std::size_t maxPackets, std::size_t maxBytes)
    : maxPackets_(maxPackets), maxBytes_(maxBytes) {}

bool PacketQueue::full() const {
    return !packets_.empty() && (packets_.size() >= maxPackets_ || bytes_ >= maxBytes_);
}

bool PacketQueue::push(PacketPtr packet) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return shutDown_ || !full(); });
    if (shutDown_) return false;
    bytes_ += static_cast<std::size_t>(packet->size);
    packets_.push_back(std::move(packet));
    changed_.notify_all();
    return true;
}

void PacketQueue::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

PacketQueue::Result PacketQueue::pop(PacketPtr& packet) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return shutDown_ || closed_ || !packets_.empty(); });
    if (shutDown_) return Result::Shutdown;
    if (packets_.empty()) return Result::End;
    packet = std::move(packets_.front());
    packets_.pop_front();
    bytes_ -= static_cast<std::size_t>(packet->size);
    changed_.notify_all();
    return Result::Packet;
}

void PacketQueue::shutdown() {
    std::lock_guard<std::mutex> lock(mutex_);
    shutDown_ = true;
    packets_.clear();
    bytes_ = 0;
    changed_.notify_all();
}
