/*
 * Forwards writes and seeks to the wrapped stream while following the file position, whose highest
 * value it publishes through a shared atomic.
 */
#include "container/ExtentTrackingOutputStream.h"

#include <algorithm>

ExtentTrackingOutputStream::ExtentTrackingOutputStream(std::unique_ptr<OutputStream> inner,
                                                       std::atomic<int64_t>& extent)
    : inner_(std::move(inner)), extent_(extent) {}

void ExtentTrackingOutputStream::write(const uint8_t* buffer, int64_t length) {
    inner_->write(buffer, length);
    if (inner_->failed() || length <= 0) return;
    position_ += length;
    // After 1000 bytes, seek(0) and a 64-byte write leave the extent at 1000. Load and store are
    // separate steps, so only one thread may write.
    if (position_ > extent_.load()) extent_.store(position_);
}

void ExtentTrackingOutputStream::seek(int64_t offset) {
    inner_->seek(offset);
    position_ = offset == -1 ? extent_.load() : offset;
}
