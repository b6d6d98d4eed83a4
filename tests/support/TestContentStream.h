#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "container/AVSeekIndex.h"
#include "container/ContentStream.h"
#include "container/SeekEntry.h"

class SeekIndexStream;

// Stands in for an AV stream without any media: it attaches a seek index stream, writes a given
// plain body enciphered with its own crx key in chunks, fills and compacts its seek index, and
// records what the container asked of it. Hooks let a test cancel or fail it at a chosen point.
class TestContentStream : public ContentStream {
public:
    TestContentStream(std::string name, int64_t requiredBitrate, std::vector<uint8_t> body = {},
                      std::vector<SeekEntry> seekEntries = {});

    void attach(Container& container) override;
    void setContentId(int32_t id) override;
    void prepareMetadata() override;
    void writeBody(OutputStream& out) override;
    int32_t progress() const override { return progress_.load(); }
    void cancel() override { cancelled_.store(true); }
    int64_t requiredBitrate() const override { return requiredBitrate_; }
    std::string failureReason() const override;

    // Chunks the body is written in (a real stream writes one Ogg page at a time).
    void setChunkSize(std::size_t size) { chunkSize_ = size; }
    // Runs after the body chunk that ends at or beyond `offset` (once).
    void setBodyHook(int64_t offset, std::function<void()> hook);
    void failAfterPrepare(std::string reason) { failAfterPrepare_ = std::move(reason); }
    // Runs inside prepareMetadata(), before the stream records it was prepared.
    void setPrepareHook(std::function<void()> hook) { prepareHook_ = std::move(hook); }
    void setFailureReason(std::string reason);
    // Recorded after its own properties, in this order ("video-width", "content-duration"...).
    void addProperty(std::string key, std::string value);

    int32_t contentId() const { return contentId_; }
    const std::vector<uint8_t>& key() const { return key_; }
    const std::vector<uint8_t>& body() const { return body_; }
    bool prepared() const { return prepared_; }
    bool bodyWritten() const { return bodyWritten_; }
    bool cancelled() const { return cancelled_.load(); }
    SeekIndexStream* seekIndexStream() const { return seekIndexStream_; }

private:
    std::string name_;
    int64_t requiredBitrate_;
    std::vector<uint8_t> body_;
    std::vector<SeekEntry> seekEntries_;
    std::vector<std::pair<std::string, std::string>> extraProperties_;
    AVSeekIndex seekIndex_;
    SeekIndexStream* seekIndexStream_ = nullptr;  // owned by the container
    int32_t contentId_ = -1;
    std::vector<uint8_t> key_;
    std::size_t chunkSize_ = 4096;
    int64_t hookOffset_ = -1;
    std::function<void()> hook_;
    std::string failAfterPrepare_;
    std::function<void()> prepareHook_;
    bool prepared_ = false;
    bool bodyWritten_ = false;
    std::atomic<int32_t> progress_{0};
    std::atomic<bool> cancelled_{false};
    mutable std::mutex failureMutex_;
    std::string failureReason_;
};

// A body of `length` bytes that starts like an Ogg page ("OggS"), then counts.
std::vector<uint8_t> oggLikeBody(std::size_t length);
