#include "source/DecodingGraph.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "source/AudioConverter.h"
#include "source/BoundedQueue.h"
#include "source/BufferPool.h"
#include "source/ExceptionText.h"
#include "source/FramePacer.h"
#include "source/MediaFile.h"
#include "source/MediaTime.h"
#include "source/PacketQueue.h"
#include "source/SampleAligner.h"
#include "source/VideoFramePacker.h"

namespace {

// Set while a sink thread is inside a sink call, so that a stop() made from within the sink
// does not wait for the very call it is part of.
thread_local const void* graphInSinkCall = nullptr;

// The rate assumed for video whose file does not tell.
constexpr double defaultFrameRate = 25.0;

// A demuxer that keeps failing without reaching the end of the file is given up on.
constexpr int maximumReadErrors = 100;

// Silence is handed over in pieces of at most this many sample frames.
constexpr int64_t silenceChunk = 8192;
constexpr int64_t bytesPerAudioFrame = 4;  // two channels of 16 bits

// Deliveries waiting for one sink: how far decoding may run ahead of the slowest sink. Pictures
// are large, so few; audio chunks are small and come often.
constexpr std::size_t pictureBacklog = 3;
constexpr std::size_t soundBacklog = 32;

// One buffer handed to a sink `copies` times in a row; the buffer is shared by every sink of
// the stream and never written again while one holds it.
struct Delivery {
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    int64_t size = 0;
    int64_t copies = 1;
};

}  // namespace

class DecodingGraph::Impl {
public:
    Impl() = default;
    ~Impl();

    bool open(const std::string& path);
    bool connect(MediaSink& sink, MajorType kind);
    std::string lastRefusal() const;
    void setTimeRange(double start, double end);
    void setFailureHandler(std::function<void(const std::string&)> handler);
    void run();
    void stop();
    void waitForCompletion();
    std::string failureReason() const;

private:
    // One sink and the thread that calls it.
    struct Outlet {
        explicit Outlet(MediaSink& s, std::size_t backlog) : sink(&s), queue(backlog) {}
        MediaSink* sink;
        BoundedQueue<Delivery> queue;
        std::thread thread;
        std::mutex callMutex;  // held around every call into the sink
    };

    // One decoded stream of the file and the sinks it feeds.
    struct Source {
        MajorType kind = MajorType::Other;
        int stream = -1;
        CodecContextPtr decoder;
        PacketQueue packets;
        std::thread thread;
        std::vector<std::unique_ptr<Outlet>> outlets;
        std::atomic<bool> done{false};  // past the range end: no more packets wanted
        MediaType type;                 // what the first sink accepted
        BufferPool buffers;
        double frameRate = defaultFrameRate;
        // Copied from the stream before the threads start: the demuxer may touch the stream's
        // own fields while it reads.
        double timeBase = 0.0;
        int32_t codedWidth = 0;
        int32_t codedHeight = 0;
    };

    std::vector<Source*> sources() const;  // lifecycle lock held
    Source* sourceFor(int stream) const;
    std::unique_ptr<Source> makeSource(MajorType kind);
    bool negotiateVideo(Source& source, MediaSink& sink);
    bool negotiateAudio(Source& source, MediaSink& sink);
    bool refuse(const std::string& reason);

    double rangeOrigin() const { return origin_ + start_; }
    double rangeLength() const { return end_ > start_ ? end_ - start_ : FramePacer::noEnd; }

    // Thread bodies; every one of them turns an exception into a failure of the graph.
    void demux();
    void decodeSource(Source& source);
    void feedSink(Outlet& outlet);
    template <typename Body>
    void guarded(const char* what, Body body);
    void fail(const std::string& reason);

    // Feeds the source's packets to its decoder and each decoded frame to handle, until the
    // stream ends, handle returns false or the graph stops.
    template <typename Handle>
    void decode(Source& source, Handle handle);
    void decodeVideo(Source& source);
    void decodeAudio(Source& source);
    // Queues a delivery for every sink of the source; false once the graph stops.
    bool deliver(Source& source, const Delivery& delivery);

    std::atomic<bool> stopRequested_{false};
    std::unique_ptr<MediaFile> file_;
    std::string path_;
    std::unique_ptr<Source> video_;
    std::unique_ptr<Source> audio_;
    double origin_ = 0.0;  // the file's first timestamp, source time 0
    double start_ = 0.0;
    double end_ = 0.0;
    std::string refusal_;
    std::function<void(const std::string&)> failureHandler_;

    // Held only briefly, never while waiting for another thread: connect, run, and the list of
    // sources and sinks that stop() goes through.
    mutable std::mutex lifecycleMutex_;
    std::thread demuxer_;

    mutable std::mutex stateMutex_;
    std::condition_variable completion_;
    bool started_ = false;
    std::size_t outletsRunning_ = 0;
    std::string failure_;
};

DecodingGraph::Impl::~Impl() {
    stop();
    // Graph threads may still call stop() while they end, so the lock is not held here; nothing
    // adds threads once stopped.
    if (demuxer_.joinable()) demuxer_.join();
    for (Source* source : {video_.get(), audio_.get()}) {
        if (!source) continue;
        if (source->thread.joinable()) source->thread.join();
        for (auto& outlet : source->outlets) {
            if (outlet->thread.joinable()) outlet->thread.join();
        }
    }
}

bool DecodingGraph::Impl::open(const std::string& path) {
    {
        std::lock_guard<std::mutex> lock(lifecycleMutex_);
        if (file_ || started_) return false;
    }
    // Opened without the lock, so that stop() can reach the interrupt flag meanwhile.
    auto file = std::make_unique<MediaFile>(path, &stopRequested_);
    std::lock_guard<std::mutex> lock(lifecycleMutex_);
    if (stopRequested_) return false;
    if (!file->opened()) {
        std::lock_guard<std::mutex> state(stateMutex_);
        if (failure_.empty()) failure_ = file->error();
        return false;
    }
    path_ = path;
    origin_ = file->originSeconds();
    file_ = std::move(file);
    return true;
}

std::vector<DecodingGraph::Impl::Source*> DecodingGraph::Impl::sources() const {
    std::vector<Source*> connected;
    if (video_) connected.push_back(video_.get());
    if (audio_) connected.push_back(audio_.get());
    return connected;
}

DecodingGraph::Impl::Source* DecodingGraph::Impl::sourceFor(int stream) const {
    if (video_ && video_->stream == stream) return video_.get();
    if (audio_ && audio_->stream == stream) return audio_.get();
    return nullptr;
}

bool DecodingGraph::Impl::refuse(const std::string& reason) {
    refusal_ = reason;
    return false;
}

std::unique_ptr<DecodingGraph::Impl::Source> DecodingGraph::Impl::makeSource(MajorType kind) {
    const char* what = kind == MajorType::Video ? "video" : "sound";
    auto source = std::make_unique<Source>();
    source->kind = kind;
    source->stream = file_->firstStream(kind);
    if (source->stream < 0) {
        refuse(path_ + " has no " + what);
        return nullptr;
    }
    source->decoder = file_->openDecoder(source->stream);
    if (!source->decoder) {
        refuse(std::string("no decoder for the ") + what + " of " + path_);
        return nullptr;
    }
    const AVStream* stream = file_->context()->streams[source->stream];
    source->timeBase = av_q2d(stream->time_base);
    source->codedWidth = stream->codecpar->width;
    source->codedHeight = stream->codecpar->height;
    return source;
}

bool DecodingGraph::Impl::connect(MediaSink& sink, MajorType kind) {
    std::lock_guard<std::mutex> lock(lifecycleMutex_);
    refusal_.clear();
    if (!file_ || started_ || stopRequested_ || kind == MajorType::Other) {
        return refuse("the source is not open for connecting");
    }
    std::unique_ptr<Source>& slot = kind == MajorType::Video ? video_ : audio_;
    const bool first = !slot;
    std::unique_ptr<Source> made;
    Source* source = slot.get();
    if (first) {
        made = makeSource(kind);
        if (!made) return false;
        source = made.get();
    }
    const bool accepted =
        kind == MajorType::Video ? negotiateVideo(*source, sink) : negotiateAudio(*source, sink);
    if (!accepted) {
        const std::string reason = sink.refusalReason();
        return refuse(!reason.empty() ? reason
                      : kind == MajorType::Video
                          ? "the video of " + path_ + " cannot be delivered as the encoder needs"
                          : "the sound of " + path_ + " cannot be delivered as the encoder needs");
    }
    source->outlets.push_back(
        std::make_unique<Outlet>(sink, kind == MajorType::Video ? pictureBacklog : soundBacklog));
    if (made) slot = std::move(made);
    return true;
}

bool DecodingGraph::Impl::negotiateVideo(Source& source, MediaSink& sink) {
    if (source.type.major == MajorType::Video) return sink.CheckMediaType(source.type);
    int32_t width = 0;
    int32_t height = 0;
    file_->deliveredSize(source.stream, width, height);
    if (width <= 0 || height <= 0) return false;
    const double rate = file_->frameRate(source.stream);
    source.frameRate = rate > 0.0 ? rate : defaultFrameRate;

    // The decoder's own layout saves a conversion; planar 4:2:0 is what every other one
    // becomes.
    std::vector<VideoLayout> offers;
    const auto format =
        static_cast<AVPixelFormat>(file_->context()->streams[source.stream]->codecpar->format);
    const VideoLayout native = VideoFramePacker::nativeLayout(format);
    if (native != VideoLayout::Unknown) offers.push_back(native);
    if (native != VideoLayout::IYUV) offers.push_back(VideoLayout::IYUV);
    for (VideoLayout layout : offers) {
        const MediaType type = MediaType::video(layout, width, height);
        if (sink.CheckMediaType(type)) {
            source.type = type;
            return true;
        }
    }
    return false;
}

bool DecodingGraph::Impl::negotiateAudio(Source& source, MediaSink& sink) {
    if (source.type.major == MajorType::Audio) return sink.CheckMediaType(source.type);
    const int32_t rate = file_->context()->streams[source.stream]->codecpar->sample_rate;
    if (rate <= 0) return false;
    const MediaType type = MediaType::pcm16(2, rate);
    if (!sink.CheckMediaType(type)) return false;
    source.type = type;
    return true;
}

std::string DecodingGraph::Impl::lastRefusal() const {
    std::lock_guard<std::mutex> lock(lifecycleMutex_);
    return refusal_;
}

void DecodingGraph::Impl::setTimeRange(double start, double end) {
    std::lock_guard<std::mutex> lock(lifecycleMutex_);
    if (started_) return;
    start_ = MediaTime::clampSeconds(start);
    end_ = end;
}

void DecodingGraph::Impl::setFailureHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard<std::mutex> lock(lifecycleMutex_);
    if (!started_) failureHandler_ = std::move(handler);
}

void DecodingGraph::Impl::run() {
    std::string failure;
    {
        std::lock_guard<std::mutex> lock(lifecycleMutex_);
        if (started_ || stopRequested_) return;
        const std::vector<Source*> connected = sources();
        std::size_t outlets = 0;
        for (Source* source : connected) outlets += source->outlets.size();
        {
            std::lock_guard<std::mutex> state(stateMutex_);
            started_ = true;
            outletsRunning_ = outlets;
        }
        if (outlets == 0) return;
        try {
            for (Source* source : connected) {
                for (auto& outlet : source->outlets) {
                    outlet->thread = std::thread(&Impl::feedSink, this, std::ref(*outlet));
                }
                source->thread = std::thread(&Impl::decodeSource, this, std::ref(*source));
            }
            demuxer_ = std::thread(&Impl::demux, this);
        } catch (const std::exception& e) {
            failure = std::string("cannot start decoding: ") + e.what();
        }
    }
    // The threads already running stop with the graph.
    if (!failure.empty()) fail(failure);
}

void DecodingGraph::Impl::stop() {
    stopRequested_ = true;
    std::vector<Outlet*> outlets;
    {
        std::lock_guard<std::mutex> lock(lifecycleMutex_);
        for (Source* source : sources()) {
            source->packets.shutdown();
            for (auto& outlet : source->outlets) {
                outlet->queue.shutdown();
                outlets.push_back(outlet.get());
            }
        }
    }
    // A sink call in progress is let finish; none starts afterwards. A decoder busy with a
    // packet is not waited for: its thread notices the stop when it comes out.
    if (graphInSinkCall != this) {
        for (Outlet* outlet : outlets) {
            std::lock_guard<std::mutex> wait(outlet->callMutex);
        }
    }
    std::lock_guard<std::mutex> lock(stateMutex_);
    completion_.notify_all();
}

void DecodingGraph::Impl::fail(const std::string& reason) {
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        // A failure after a stop is a consequence of stopping, not news.
        if (stopRequested_ || !failure_.empty()) return;
        failure_ = reason;
    }
    stop();
    if (failureHandler_) failureHandler_(reason);
}

template <typename Body>
void DecodingGraph::Impl::guarded(const char* what, Body body) {
    try {
        body();
    } catch (...) {
        fail(std::string("decoding stopped while ") + what + " " + path_ + ": " +
             describeException(std::current_exception()));
    }
}

void DecodingGraph::Impl::waitForCompletion() {
    std::unique_lock<std::mutex> lock(stateMutex_);
    completion_.wait(lock, [this] { return stopRequested_ || !started_ || outletsRunning_ == 0; });
}

std::string DecodingGraph::Impl::failureReason() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return failure_;
}

void DecodingGraph::Impl::demux() {
    guarded("reading", [this] {
        AVFormatContext* context = file_->context();
        const std::vector<Source*> connected = {video_.get(), audio_.get()};
        if (start_ > 0.0) {
            const auto target = static_cast<int64_t>(rangeOrigin() * AV_TIME_BASE);
            // The keyframe at or before the start; the streams drop what lies before it. When
            // the seek fails, decoding from the beginning gives the same result, only later.
            avformat_seek_file(context, -1, std::numeric_limits<int64_t>::min(), target, target, 0);
        }
        PacketPtr packet(av_packet_alloc());
        if (!packet) throw std::bad_alloc();
        int readErrors = 0;
        while (!stopRequested_) {
            bool wanted = false;
            for (Source* source : connected) wanted = wanted || (source && !source->done);
            if (!wanted) break;
            const int result = av_read_frame(context, packet.get());
            if (result == AVERROR(EAGAIN)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (result < 0) {
                // The end, or a file cut short: everything read so far is still delivered. A
                // damaged stretch in the middle is skipped like players do.
                if (result == AVERROR_EOF || result == AVERROR_EXIT || avio_feof(context->pb) ||
                    ++readErrors > maximumReadErrors) {
                    break;
                }
                continue;
            }
            readErrors = 0;
            Source* source = sourceFor(packet->stream_index);
            if (source && !source->done) {
                PacketPtr queued(av_packet_alloc());
                if (!queued) throw std::bad_alloc();
                av_packet_move_ref(queued.get(), packet.get());
                source->packets.push(std::move(queued));
            }
            av_packet_unref(packet.get());
        }
    });
    for (Source* source : {video_.get(), audio_.get()}) {
        if (source) source->packets.close();
    }
}

void DecodingGraph::Impl::decodeSource(Source& source) {
    guarded("decoding", [&] {
        if (source.kind == MajorType::Video) {
            decodeVideo(source);
        } else {
            decodeAudio(source);
        }
    });
    // Nothing more is read for this stream, whatever ended it.
    source.packets.shutdown();
    for (auto& outlet : source.outlets) {
        if (stopRequested_) {
            outlet->queue.shutdown();
        } else {
            outlet->queue.close();
        }
    }
}

void DecodingGraph::Impl::feedSink(Outlet& outlet) {
    try {
        Delivery delivery;
        for (;;) {
            const auto result = outlet.queue.pop(delivery);
            if (result == BoundedQueue<Delivery>::Result::Shutdown) break;
            std::lock_guard<std::mutex> lock(outlet.callMutex);
            if (stopRequested_) break;
            graphInSinkCall = this;
            if (result == BoundedQueue<Delivery>::Result::End) {
                outlet.sink->EndOfStream();
                graphInSinkCall = nullptr;
                break;
            }
            MediaSample sample;
            sample.data = delivery.bytes->data();
            sample.size = delivery.size;
            sample.actualLength = delivery.size;
            for (int64_t i = 0; i < delivery.copies && !stopRequested_; ++i) {
                outlet.sink->DoRenderSample(sample);
            }
            graphInSinkCall = nullptr;
            delivery = Delivery();
        }
    } catch (...) {
        graphInSinkCall = nullptr;
        outlet.queue.shutdown();
        fail("encoding stopped on " + path_ + ": " + describeException(std::current_exception()));
    }
    std::lock_guard<std::mutex> lock(stateMutex_);
    --outletsRunning_;
    completion_.notify_all();
}

bool DecodingGraph::Impl::deliver(Source& source, const Delivery& delivery) {
    for (auto& outlet : source.outlets) {
        if (!outlet->queue.push(delivery)) return false;
    }
    return !stopRequested_;
}

template <typename Handle>
void DecodingGraph::Impl::decode(Source& source, Handle handle) {
    AVCodecContext* decoder = source.decoder.get();
    FramePtr frame(av_frame_alloc());
    if (!frame) throw std::bad_alloc();
    // Takes every frame the decoder has ready; false when the stream is to end here.
    auto drain = [&]() {
        int errors = 0;
        for (;;) {
            const int result = avcodec_receive_frame(decoder, frame.get());
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
            if (result < 0) {
                // A broken frame: skip it, the following ones may decode.
                if (++errors > maximumReadErrors) return true;
                continue;
            }
            errors = 0;
            const bool goOn = handle(*frame);
            av_frame_unref(frame.get());
            if (!goOn || stopRequested_) return false;
        }
    };
    PacketPtr packet;
    for (;;) {
        const PacketQueue::Result result = source.packets.pop(packet);
        if (result == PacketQueue::Result::Shutdown) return;
        if (result == PacketQueue::Result::End) {
            avcodec_send_packet(decoder, nullptr);
            drain();
            return;
        }
        // A packet the decoder refuses is skipped; decoding goes on with the next one.
        avcodec_send_packet(decoder, packet.get());
        packet.reset();
        if (!drain()) return;
    }
}

void DecodingGraph::Impl::decodeVideo(Source& source) {
    const double timeBase = source.timeBase;
    const double origin = rangeOrigin();
    VideoFramePacker packer(source.type.layout, source.type.width, source.type.height,
                            source.codedWidth, source.codedHeight);
    FramePacer pacer(source.frameRate, rangeLength());
    FramePtr held(av_frame_alloc());
    if (!held) throw std::bad_alloc();
    bool holding = false;
    // The picture packed last; while heldPacked it is the held frame's, so that repeating the
    // held frame costs no second conversion. Null when that frame could not be converted.
    std::shared_ptr<const std::vector<uint8_t>> picture;
    bool heldPacked = false;
    double heldDuration = 0.0;
    double lastSeconds = std::numeric_limits<double>::quiet_NaN();

    // Shows a frame for a number of output slots.
    auto show = [&](const AVFrame& frame, bool packed, int64_t copies) {
        if (copies <= 0) return true;
        if (!packed) {
            std::shared_ptr<std::vector<uint8_t>> buffer = source.buffers.take();
            picture = packer.pack(frame, *buffer) ? std::move(buffer) : nullptr;
        }
        if (!picture) return true;  // cannot be converted: those slots stay empty
        return deliver(source, {picture, static_cast<int64_t>(picture->size()), copies});
    };

    decode(source, [&](AVFrame& frame) {
        double seconds;
        if (frame.best_effort_timestamp == AV_NOPTS_VALUE) {
            seconds = std::isnan(lastSeconds) ? 0.0 : lastSeconds + 1.0 / source.frameRate;
        } else {
            seconds = static_cast<double>(frame.best_effort_timestamp) * timeBase - origin;
        }
        lastSeconds = seconds;
        const FramePacer::Step step = pacer.arrive(seconds);
        if (step.heldCopies > 0) {
            if (!show(*held, heldPacked, step.heldCopies)) return false;
            heldPacked = true;
        }
        if (step.ended) {
            source.done = true;
            source.packets.shutdown();
            return false;
        }
        if (!show(frame, false, step.newCopies)) return false;
        heldPacked = step.newCopies > 0;
        heldDuration = frame.pkt_duration > 0 ? frame.pkt_duration * timeBase : 0.0;
        av_frame_unref(held.get());
        av_frame_move_ref(held.get(), &frame);
        holding = true;
        return true;
    });
    if (stopRequested_ || !holding) return;
    show(*held, heldPacked, pacer.finish(heldDuration));
}

void DecodingGraph::Impl::decodeAudio(Source& source) {
    const double timeBase = source.timeBase;
    const double origin = rangeOrigin();
    AudioConverter converter(source.type.sampleRate);
    SampleAligner aligner(source.type.sampleRate, rangeLength());
    const auto silence = std::make_shared<const std::vector<uint8_t>>(
        static_cast<std::size_t>(silenceChunk * bytesPerAudioFrame), 0);

    auto place = [&](double seconds, int count) {
        const SampleAligner::Step step = aligner.arrive(seconds, count);
        for (int64_t left = step.silence; left > 0;) {
            const int64_t piece = std::min(left, silenceChunk);
            if (!deliver(source, {silence, piece * bytesPerAudioFrame, 1})) return false;
            left -= piece;
        }
        if (step.take > 0) {
            const auto* first = reinterpret_cast<const uint8_t*>(converter.samples()) +
                                step.skip * bytesPerAudioFrame;
            std::shared_ptr<std::vector<uint8_t>> buffer = source.buffers.take();
            buffer->assign(first, first + step.take * bytesPerAudioFrame);
            if (!deliver(source, {std::move(buffer), step.take * bytesPerAudioFrame, 1})) {
                return false;
            }
        }
        if (step.ended) {
            source.done = true;
            source.packets.shutdown();
            return false;
        }
        return true;
    };

    decode(source, [&](AVFrame& frame) {
        const int count = converter.convert(&frame);
        if (count <= 0) return true;  // nothing usable in this frame
        const double seconds =
            frame.best_effort_timestamp == AV_NOPTS_VALUE
                ? std::numeric_limits<double>::quiet_NaN()
                : static_cast<double>(frame.best_effort_timestamp) * timeBase - origin;
        return place(seconds, count);
    });
    if (stopRequested_ || aligner.ended()) return;
    const int count = converter.convert(nullptr);
    if (count > 0) place(std::numeric_limits<double>::quiet_NaN(), count);
}

DecodingGraph::DecodingGraph() : impl_(std::make_unique<Impl>()) {}

DecodingGraph::DecodingGraph(const std::string& path) : DecodingGraph() {
    open(path);
}

DecodingGraph::~DecodingGraph() = default;

bool DecodingGraph::open(const std::string& path) {
    return impl_->open(path);
}

bool DecodingGraph::connectSink(MediaSink& sink, MajorType kind) {
    return impl_->connect(sink, kind);
}

std::string DecodingGraph::lastRefusal() const {
    return impl_->lastRefusal();
}

void DecodingGraph::setTimeRange(double startSeconds, double endSeconds) {
    impl_->setTimeRange(startSeconds, endSeconds);
}

void DecodingGraph::setFailureHandler(std::function<void(const std::string&)> handler) {
    impl_->setFailureHandler(std::move(handler));
}

void DecodingGraph::run() {
    impl_->run();
}

void DecodingGraph::stop() {
    impl_->stop();
}

void DecodingGraph::waitForCompletion() {
    impl_->waitForCompletion();
}

std::string DecodingGraph::failureReason() const {
    return impl_->failureReason();
}
