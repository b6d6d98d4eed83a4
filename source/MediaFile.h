#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "media/FfmpegPointers.h"
#include "source/DetectedStream.h"

// One source file opened with libavformat, its stream information read. Shared by the detector
// and the decoding graph so that both report and deliver the same streams, sizes and rates.
class MediaFile {
public:
    // When interrupt is given, blocking reads give up as soon as it becomes true.
    explicit MediaFile(const std::string& path, const std::atomic<bool>* interrupt = nullptr);
    MediaFile(const MediaFile&) = delete;
    MediaFile& operator=(const MediaFile&) = delete;

    bool opened() const { return context_ != nullptr; }
    // Why the file could not be opened; empty when it was.
    const std::string& error() const { return error_; }
    AVFormatContext* context() const { return context_.get(); }

    // The audio and video streams the layer can deliver, in file order.
    const std::vector<int>& deliverableStreams() const { return deliverable_; }
    // The first deliverable stream of a kind; -1 when there is none.
    int firstStream(MajorType kind) const;
    MajorType kindOf(int index) const;

    // Seconds of the file's first timestamp: source time 0 of a time range.
    double originSeconds() const;
    // What the detector reports for one deliverable stream (opens and closes a decoder).
    DetectedStream describe(int index) const;
    // The constant rate video is delivered at; 0.0 when the file does not tell.
    double frameRate(int index) const;
    // The even picture size video is delivered at.
    void deliveredSize(int index, int32_t& width, int32_t& height) const;
    // A decoder opened for the stream, on the caller's thread; null when none opens.
    CodecContextPtr openDecoder(int index) const;

private:
    FormatContextPtr context_;
    std::string error_;
    std::vector<int> deliverable_;
};
