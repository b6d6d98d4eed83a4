#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "container/EncodedStream.h"
#include "encode/OggPacketWriter.h"
#include "media/MediaSink.h"

// What the Theora and the Vorbis sink share: the packet writer whose pages the muxer reads, the
// reason a media type was refused, and the failure that ends a stream. A failure keeps its first
// reason for the job, leaves a diagnostic line and wakes a muxer waiting for the stream's next
// page.
class EncoderSink : public MediaSink, public EncodedStream {
public:
    std::string refusalReason() const override { return refusal_; }
    PageSource& getPageSource() override { return writer_; }
    // Thread-safe.
    std::string failureReason() const override;

protected:
    explicit EncoderSink(int32_t serialNumber);

    // what is "the video" or "the sound"; returns false, for CheckMediaType to pass on.
    bool refuse(const std::string& what, const std::string& reason);
    void clearRefusal() { refusal_.clear(); }
    void fail(const std::string& reason, const std::string& diagnostic);
    bool failed() const;

    // Released after everything a derived sink holds, since its encoder submits to it.
    OggPacketWriter writer_;

private:
    std::string refusal_;
    mutable std::mutex failureMutex_;
    std::string failure_;
};
