#pragma once

#include <memory>
#include <string>

#include "encode/MediaSink.h"

// Decodes one file and feeds the first video stream and the first audio stream to their sinks,
// as fast as decoding allows: one demuxing thread, one streaming thread per connected sink,
// bounded packet queues between them.
//
// Video is delivered in one of the sink's layouts at an even picture size and at the detected
// constant frame rate (frames dropped or repeated by their timestamps). Audio is delivered as
// interleaved signed 16-bit stereo at the source rate.
class DecodingGraph {
public:
    explicit DecodingGraph(const std::string& path);
    ~DecodingGraph();  // stops and joins every thread
    DecodingGraph(const DecodingGraph&) = delete;
    DecodingGraph& operator=(const DecodingGraph&) = delete;

    // Offers types to the sink until it accepts one; true when the sink is connected.
    bool connectSink(MediaSink& sink, MajorType kind);
    // Seconds of source time; an end of 0 (or not after the start) means the end of the file.
    void setTimeRange(double startSeconds, double endSeconds);
    void run();
    // Thread-safe and prompt, even while a queue is full or a decoder is blocked.
    void stop();
    // Returns when every connected sink has received end of stream, or at once after stop().
    void waitForCompletion();
    // Empty unless the file could not be read at all.
    std::string failureReason() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};
