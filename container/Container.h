#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "container/ContentStream.h"
#include "container/PropertySet.h"

// The output path and the ordered list of content streams, which it owns.
class Container : public PropertySet {
public:
    explicit Container(std::string path);
    ~Container() override;

    // Appends a stream and takes ownership; returns the new stream count.
    int32_t addStream(std::unique_ptr<ContentStream> stream);
    // Safe to call from another thread while the list grows during writeFile.
    int32_t streamCount() const { return streamCount_.load(); }
    const std::string& path() const { return path_; }

protected:
    ContentStream& streamAt(int32_t index);
    // The streams listed now, for a caller that must reach each of them without holding the
    // list (a stream's own operations may add streams).
    std::vector<ContentStream*> streamList();
    // Moves the stream at index to the front of the list.
    void moveToFront(int32_t index);

private:
    std::string path_;
    // Streams are never removed before destruction, so a reference handed to the polling
    // thread stays valid; the vector itself is guarded for the attach pass.
    mutable std::mutex streamsMutex_;
    std::vector<std::unique_ptr<ContentStream>> streams_;
    std::atomic<int32_t> streamCount_{0};
};
