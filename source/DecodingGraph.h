#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/MediaSink.h"

class Demuxer;
struct Delivery;
class MediaFile;

// Decodes one file once and feeds the first video stream and the first audio stream to every
// sink connected for them, as fast as the slowest sink allows. It puts together and runs the
// parts that do the work, each on its own thread, with bounded queues between them: the Demuxer
// reads the file, a StreamDecoder per stream decodes it, a VideoFeed or AudioFeed turns the frames
// into deliveries, and a SinkOutlet per sink calls the sink.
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
    struct Stream;  // one decoded stream of the file, its decoder and its sinks' outlets

    std::vector<Stream*> streams() const;  // lifecycle lock held
    Stream* streamFor(MajorType kind) const;
    std::unique_ptr<Stream> makeStream(MajorType kind);
    bool negotiate(Stream& stream, MediaSink& sink);
    bool refuse(const std::string& reason);
    double rangeLength() const;

    // Thread bodies; each turns whatever it throws into a failure of the graph.
    void demux();
    void decode(Stream& stream);
    template <typename Body>
    void guarded(const char* what, Body body);
    void fail(const std::string& reason);
    // Queues a delivery for every sink of the stream; false once the graph stops.
    bool deliver(Stream& stream, const Delivery& delivery);
    void outletEnded();

    std::atomic<bool> stopRequested_{false};
    std::unique_ptr<MediaFile> file_;
    std::string path_;
    std::unique_ptr<Stream> video_;
    std::unique_ptr<Stream> audio_;
    double origin_ = 0.0;  // the file's first timestamp, source time 0
    double start_ = 0.0;
    double end_ = 0.0;
    std::string refusal_;
    std::function<void(const std::string&)> failureHandler_;

    // Held only briefly, never while waiting for another thread: connect, run, and the list of
    // streams and sinks that stop() goes through.
    mutable std::mutex lifecycleMutex_;
    std::unique_ptr<Demuxer> demuxer_;
    std::thread demuxThread_;

    mutable std::mutex stateMutex_;
    std::condition_variable completion_;
    bool started_ = false;
    std::size_t outletsRunning_ = 0;
    std::string failure_;
};
