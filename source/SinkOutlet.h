#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "source/BoundedQueue.h"
#include "source/Delivery.h"

class MediaSink;

// One sink and the thread that calls it: deliveries wait in a bounded queue (how far decoding
// may run ahead of this sink), and the sink's calls never overlap. stop() is prompt whatever the
// sink is doing, and no call into the sink starts after it.
class SinkOutlet {
public:
    // backlog: deliveries that may wait for the sink.
    SinkOutlet(MediaSink& sink, std::size_t backlog);
    ~SinkOutlet();  // stops and joins
    SinkOutlet(const SinkOutlet&) = delete;
    SinkOutlet& operator=(const SinkOutlet&) = delete;

    MediaSink& sink() { return sink_; }

    // Starts the thread. onFailure gets the words of whatever the sink threw (the outlet has
    // stopped by then); onEnd runs last on the thread, however it ended.
    void start(std::function<void(const std::string&)> onFailure, std::function<void()> onEnd);
    // Queues a delivery, waiting for room; false once the outlet is stopped.
    bool deliver(const Delivery& delivery);
    // The stream ends after what is queued: the sink gets its end of stream.
    void end();
    // Drops what is queued and interrupts the sink; no call into the sink starts afterwards.
    // Does not wait.
    void stop();
    // Returns once no call into the sink is in progress; stop() first.
    void awaitIdle();
    void join();

    // The outlet whose sink the calling thread is calling right now; null elsewhere. A stop
    // decided inside a sink must not wait for the very call it is part of.
    static const SinkOutlet* calling();

private:
    void run(const std::function<void(const std::string&)>& onFailure);

    MediaSink& sink_;
    BoundedQueue<Delivery> queue_;
    std::atomic<bool> stopped_{false};
    std::mutex callMutex_;  // held around every call into the sink
    std::thread thread_;
};
