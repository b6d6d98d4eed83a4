#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "container/ContentStream.h"

class AVSeekIndex;

// The content stream that stores an AV stream's seek index, unenciphered, after all AV bodies.
// Its properties name the AV stream it belongs to by content id.
class SeekIndexStream : public ContentStream {
public:
    // ContentStream
    void attach(Container&) override {}
    void setContentId(int32_t id) override { contentId_ = id; }
    void prepareMetadata() override;
    void writeBody(OutputStream& out) override;
    int32_t progress() const override { return 100; }
    void cancel() override {}
    // Never the primary stream.
    int64_t requiredBitrate() const override { return 0; }
    // Set when the index could not be written as the format requires.
    std::string failureReason() const override;

    // The AV stream binds its muxer's index (which it keeps owning) and its own content id.
    void setSeekIndex(const AVSeekIndex* seekIndex, int32_t contentRefId);

    int32_t contentId() const { return contentId_; }
    int32_t contentRefId() const { return contentRefId_; }

private:
    int32_t contentId_ = 0;
    int32_t contentRefId_ = 0;
    const AVSeekIndex* seekIndex_ = nullptr;
    mutable std::mutex failureMutex_;
    std::string failureReason_;
};
