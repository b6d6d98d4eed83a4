#pragma once

#include <functional>
#include <memory>
#include <string>

#include "encode/MediaSink.h"

// Decodes one file once and feeds the first video stream and the first audio stream to every
// sink connected for them, as fast as the slowest sink allows: one demuxing thread, one decoding
// thread per stream, and one thread per sink, with bounded queues between them.
//
// Video is delivered in one of the sinks' layouts at an even picture size and at the detected
// constant frame rate (frames dropped or repeated by their timestamps). Audio is delivered as
// interleaved signed 16-bit stereo at the source rate. Every sink of a kind receives the same
// deliveries.
class DecodingGraph {
public:
    DecodingGraph();
    // Opens the file at once (see open()).
    explicit DecodingGraph(const std::string& path);
    ~DecodingGraph();  // stops and joins every thread
    DecodingGraph(const DecodingGraph&) = delete;
    DecodingGraph& operator=(const DecodingGraph&) = delete;

    // Opens the file and reads its stream information. False when it cannot be read
    // (failureReason() says why) or when stop() came first; stop() from another thread cuts a
    // slow open short.
    bool open(const std::string& path);
    // Offers types to the sink until it accepts one; true when the sink is connected. A kind's
    // later sinks are offered the type its first sink accepted. Before run() only.
    bool connectSink(MediaSink& sink, MajorType kind);
    // Why the last connectSink() failed, in words for the user.
    std::string lastRefusal() const;
    // Seconds of source time; an end of 0 (or not after the start) means the end of the file.
    void setTimeRange(double startSeconds, double endSeconds);
    // Called once, on a graph thread, when the graph gives up on its own (a thread that cannot
    // start, memory that runs out); the graph has stopped by then. Before run() only.
    void setFailureHandler(std::function<void(const std::string&)> handler);
    void run();
    // Thread-safe and prompt, even while a queue is full or a decoder is blocked. No sink call
    // starts afterwards, and one in progress (on another thread) has ended when it returns.
    void stop();
    // Returns when every connected sink has received end of stream, or at once after stop().
    void waitForCompletion();
    // Empty unless the file could not be read at all or the graph gave up.
    std::string failureReason() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};
