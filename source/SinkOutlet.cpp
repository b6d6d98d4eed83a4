#include "source/SinkOutlet.h"

#include <exception>

#include "media/MediaSink.h"
#include "source/ExceptionText.h"

namespace {

thread_local const SinkOutlet* currentOutlet = nullptr;

// Marks the calling thread as inside this outlet's sink for as long as it lives.
class InsideSink {
public:
    explicit InsideSink(const SinkOutlet* outlet) { currentOutlet = outlet; }
    ~InsideSink() { currentOutlet = nullptr; }
    InsideSink(const InsideSink&) = delete;
    InsideSink& operator=(const InsideSink&) = delete;
};

}  // namespace

SinkOutlet::SinkOutlet(MediaSink& sink, std::size_t backlog) : sink_(sink), queue_(backlog) {}

SinkOutlet::~SinkOutlet() {
    // The sink may be gone already; a graph interrupts its sinks when it stops, before this.
    stopped_ = true;
    queue_.shutdown();
    join();
}

const SinkOutlet* SinkOutlet::calling() {
    return currentOutlet;
}

void SinkOutlet::start(std::function<void(const std::string&)> onFailure,
                       std::function<void()> onEnd) {
    thread_ = std::thread([this, onFailure = std::move(onFailure), onEnd = std::move(onEnd)] {
        run(onFailure);
        onEnd();
    });
}

void SinkOutlet::run(const std::function<void(const std::string&)>& onFailure) {
    try {
        Delivery delivery;
        for (;;) {
            const auto result = queue_.pop(delivery);
            if (result == BoundedQueue<Delivery>::Result::Shutdown) return;
            std::lock_guard<std::mutex> lock(callMutex_);
            if (stopped_) return;
            const InsideSink inside(this);
            if (result == BoundedQueue<Delivery>::Result::End) {
                sink_.EndOfStream();
                return;
            }
            MediaSample sample;
            sample.data = delivery.bytes->data();
            sample.size = delivery.size;
            sample.actualLength = delivery.size;
            for (int64_t i = 0; i < delivery.copies && !stopped_; ++i) sink_.DoRenderSample(sample);
            // Let go of the buffer now, so the pool has it back before the next one is asked for.
            delivery = Delivery();
        }
    } catch (...) {
        stopped_ = true;
        queue_.shutdown();
        onFailure(describeException(std::current_exception()));
    }
}

bool SinkOutlet::deliver(const Delivery& delivery) {
    return !stopped_ && queue_.push(delivery);
}

void SinkOutlet::end() {
    queue_.close();
}

void SinkOutlet::stop() {
    stopped_ = true;
    queue_.shutdown();
    // A sink call waiting for work it handed on must not hold up the stop.
    sink_.interrupt();
}

void SinkOutlet::awaitIdle() {
    std::lock_guard<std::mutex> wait(callMutex_);
}

void SinkOutlet::join() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}
