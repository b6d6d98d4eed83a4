#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// Byte buffers handed from a decoding thread to several sink threads at once. A buffer comes
// back to the pool when the last thread lets go of it, so a stream of large pictures does not
// allocate (and fault in) a fresh picture for every frame.
class BufferPool {
public:
    using Buffer = std::vector<uint8_t>;

    // Keeps at most `spare` unused buffers; more are freed.
    explicit BufferPool(std::size_t spare = 4);

    // An empty buffer, possibly with the capacity of an earlier one. Safe to let go of from any
    // thread, even after the pool itself is gone.
    std::shared_ptr<Buffer> take();

private:
    struct Shelf {
        std::mutex mutex;
        std::vector<std::unique_ptr<Buffer>> free;
        std::size_t spare;
    };
    std::shared_ptr<Shelf> shelf_;
};
