#include "source/BufferPool.h"

BufferPool::BufferPool(std::size_t spare) : shelf_(std::make_shared<Shelf>()) {
    shelf_->spare = spare;
}

std::shared_ptr<BufferPool::Buffer> BufferPool::take() {
    std::unique_ptr<Buffer> buffer;
    {
        std::lock_guard<std::mutex> lock(shelf_->mutex);
        if (!shelf_->free.empty()) {
            buffer = std::move(shelf_->free.back());
            shelf_->free.pop_back();
        }
    }
    if (!buffer) buffer = std::make_unique<Buffer>();
    buffer->clear();
    // The shelf travels with every buffer, so a buffer let go of late still has a home.
    std::shared_ptr<Shelf> shelf = shelf_;
    return std::shared_ptr<Buffer>(buffer.release(), [shelf](Buffer* returned) {
        std::unique_ptr<Buffer> owned(returned);
        std::lock_guard<std::mutex> lock(shelf->mutex);
        if (shelf->free.size() < shelf->spare) shelf->free.push_back(std::move(owned));
    });
}
