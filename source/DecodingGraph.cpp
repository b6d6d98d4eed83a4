#include "source/DecodingGraph.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "source/AudioConverter.h"
#include "source/FramePacer.h"
#include "source/MediaFile.h"
#include "source/MediaTime.h"
#include "source/PacketQueue.h"
#include "source/SampleAligner.h"
#include "source/VideoFramePacker.h"

namespace {

// Set while a streaming thread is inside a sink call, so that a stop() made from within the
// sink does not wait for the very call it is part of.
thread_local const void* graphInSinkCall = nullptr;

// The rate assumed for video whose file does not tell.
constexpr double defaultFrameRate = 25.0;

// A demuxer that keeps failing without reaching the end of the file is given up on.
constexpr int maximumReadErrors = 100;

// Silence is handed over in pieces of at most this many sample frames.
constexpr int64_t silenceChunk = 8192;

}  // namespace

class DecodingGraph::Impl {
public:
    explicit Impl(const std::string& path) : file_(path, &stopRequested_) {}
    ~Impl();

    bool connect(MediaSink& sink, MajorType kind);
    void setTimeRange(double start, double end);
    void run();
    void stop();
    void waitForCompletion();
    std::string failureReason() const { return file_.error(); }

private:
    struct Pipe {
        MajorType kind = MajorType::Other;
        int stream = -1;
        MediaSink* sink = nullptr;
        CodecContextPtr decoder;
        PacketQueue queue;
        std::thread thread;
        std::mutex callMutex;           // held around every call into the sink
        std::atomic<bool> done{false};  // past the range end: no more packets wanted
        VideoLayout layout = VideoLayout::Unknown;
        int32_t width = 0;
        int32_t height = 0;
        double frameRate = defaultFrameRate;
        int32_t sampleRate = 0;
        // Copied from the stream before the threads start: the demuxer may touch the stream's
        // own fields while it reads.
        double timeBase = 0.0;
        int32_t codedWidth = 0;
        int32_t codedHeight = 0;
    };

    std::vector<Pipe*> pipes() const;
    Pipe* pipeFor(int stream) const;
    bool negotiateVideo(Pipe& pipe);
    bool negotiateAudio(Pipe& pipe);

    double rangeOrigin() const { return origin_ + start_; }
    double rangeLength() const { return end_ > start_ ? end_ - start_ : FramePacer::noEnd; }

    void demux();
    void stream(Pipe& pipe);
    // Feeds the pipe's packets to its decoder and each decoded frame to handle, until the
    // stream ends, handle returns false or the graph stops.
    template <typename Handle>
    void decode(Pipe& pipe, Handle handle);
    void streamVideo(Pipe& pipe);
    void streamAudio(Pipe& pipe);
    bool deliver(Pipe& pipe, const uint8_t* data, int64_t size, int64_t copies = 1);
    void endStream(Pipe& pipe);

    std::atomic<bool> stopRequested_{false};
    MediaFile file_;
    std::unique_ptr<Pipe> video_;
    std::unique_ptr<Pipe> audio_;
    double origin_ = 0.0;  // the file's first timestamp, source time 0
    double start_ = 0.0;
    double end_ = 0.0;

    std::mutex lifecycleMutex_;  // connect, run and the final join
    std::thread demuxer_;

    std::mutex stateMutex_;
    std::condition_variable completion_;
    bool started_ = false;
    std::size_t pipesRunning_ = 0;
};

DecodingGraph::Impl::~Impl() {
    stop();
    std::lock_guard<std::mutex> lock(lifecycleMutex_);
    if (demuxer_.joinable()) demuxer_.join();
    for (Pipe* pipe : pipes()) {
        if (pipe->thread.joinable()) pipe->thread.join();
    }
}

std::vector<DecodingGraph::Impl::Pipe*> DecodingGraph::Impl::pipes() const {
    std::vector<Pipe*> connected;
    if (video_) connected.push_back(video_.get());
    if (audio_) connected.push_back(audio_.get());
    return connected;
}

DecodingGraph::Impl::Pipe* DecodingGraph::Impl::pipeFor(int stream) const {
    if (video_ && video_->stream == stream) return video_.get();
    if (audio_ && audio_->stream == stream) return audio_.get();
    return nullptr;
}

bool DecodingGraph::Impl::connect(MediaSink& sink, MajorType kind) {
    std::lock_guard<std::mutex> lock(lifecycleMutex_);
    if (!file_.opened() || started_ || kind == MajorType::Other) return false;
    origin_ = file_.originSeconds();
    std::unique_ptr<Pipe>& slot = kind == MajorType::Video ? video_ : audio_;
    if (slot) return false;
    auto pipe = std::make_unique<Pipe>();
    pipe->kind = kind;
    pipe->sink = &sink;
    pipe->stream = file_.firstStream(kind);
    if (pipe->stream < 0) return false;
    pipe->decoder = file_.openDecoder(pipe->stream, kind == MajorType::Video);
    if (!pipe->decoder) return false;
    const AVStream* stream = file_.context()->streams[pipe->stream];
    pipe->timeBase = av_q2d(stream->time_base);
    pipe->codedWidth = stream->codecpar->width;
    pipe->codedHeight = stream->codecpar->height;
    const bool accepted = kind == MajorType::Video ? negotiateVideo(*pipe) : negotiateAudio(*pipe);
    if (!accepted) return false;
    slot = std::move(pipe);
    return true;
}

bool DecodingGraph::Impl::negotiateVideo(Pipe& pipe) {
    file_.deliveredSize(pipe.stream, pipe.width, pipe.height);
    if (pipe.width <= 0 || pipe.height <= 0) return false;
    const double rate = file_.frameRate(pipe.stream);
    pipe.frameRate = rate > 0.0 ? rate : defaultFrameRate;

    // The decoder's own layout saves a conversion; planar 4:2:0 is what every other one
    // becomes.
    std::vector<VideoLayout> offers;
    const auto format =
        static_cast<AVPixelFormat>(file_.context()->streams[pipe.stream]->codecpar->format);
    const VideoLayout native = VideoFramePacker::nativeLayout(format);
    if (native != VideoLayout::Unknown) offers.push_back(native);
    if (native != VideoLayout::IYUV) offers.push_back(VideoLayout::IYUV);
    for (VideoLayout layout : offers) {
        if (pipe.sink->CheckMediaType(MediaType::video(layout, pipe.width, pipe.height))) {
            pipe.layout = layout;
            return true;
        }
    }
    return false;
}

bool DecodingGraph::Impl::negotiateAudio(Pipe& pipe) {
    pipe.sampleRate = file_.context()->streams[pipe.stream]->codecpar->sample_rate;
    if (pipe.sampleRate <= 0) return false;
    return pipe.sink->CheckMediaType(MediaType::pcm16(2, pipe.sampleRate));
}

void DecodingGraph::Impl::setTimeRange(double start, double end) {
    std::lock_guard<std::mutex> lock(lifecycleMutex_);
    if (started_) return;
    start_ = MediaTime::clampSeconds(start);
    end_ = end;
}

void DecodingGraph::Impl::run() {
    std::lock_guard<std::mutex> lock(lifecycleMutex_);
    if (started_ || stopRequested_) return;
    const std::vector<Pipe*> connected = pipes();
    {
        std::lock_guard<std::mutex> state(stateMutex_);
        started_ = true;
        pipesRunning_ = connected.size();
    }
    if (connected.empty()) return;
    for (Pipe* pipe : connected) pipe->thread = std::thread(&Impl::stream, this, std::ref(*pipe));
    demuxer_ = std::thread(&Impl::demux, this);
}

void DecodingGraph::Impl::stop() {
    stopRequested_ = true;
    for (Pipe* pipe : pipes()) pipe->queue.shutdown();
    // A sink call in progress is let finish; none starts afterwards. A decoder busy with a
    // packet is not waited for: its thread notices the stop when it comes out.
    if (graphInSinkCall != this) {
        for (Pipe* pipe : pipes()) {
            std::lock_guard<std::mutex> wait(pipe->callMutex);
        }
    }
    std::lock_guard<std::mutex> lock(stateMutex_);
    completion_.notify_all();
}

void DecodingGraph::Impl::waitForCompletion() {
    std::unique_lock<std::mutex> lock(stateMutex_);
    completion_.wait(lock, [this] { return stopRequested_ || !started_ || pipesRunning_ == 0; });
}

void DecodingGraph::Impl::demux() {
    AVFormatContext* context = file_.context();
    if (start_ > 0.0) {
        const auto target = static_cast<int64_t>(rangeOrigin() * AV_TIME_BASE);
        // The keyframe at or before the start; the streams drop what lies before it. When the
        // seek fails, decoding from the beginning gives the same result, only later.
        avformat_seek_file(context, -1, std::numeric_limits<int64_t>::min(), target, target, 0);
    }
    PacketPtr packet(av_packet_alloc());
    int readErrors = 0;
    while (packet && !stopRequested_) {
        bool wanted = false;
        for (Pipe* pipe : pipes()) wanted = wanted || !pipe->done;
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
        Pipe* pipe = pipeFor(packet->stream_index);
        if (pipe && !pipe->done) {
            PacketPtr queued(av_packet_alloc());
            if (queued) {
                av_packet_move_ref(queued.get(), packet.get());
                pipe->queue.push(std::move(queued));
            }
        }
        av_packet_unref(packet.get());
    }
    for (Pipe* pipe : pipes()) pipe->queue.close();
}

void DecodingGraph::Impl::stream(Pipe& pipe) {
    if (pipe.kind == MajorType::Video) {
        streamVideo(pipe);
    } else {
        streamAudio(pipe);
    }
    endStream(pipe);
}

template <typename Handle>
void DecodingGraph::Impl::decode(Pipe& pipe, Handle handle) {
    AVCodecContext* decoder = pipe.decoder.get();
    FramePtr frame(av_frame_alloc());
    if (!frame) return;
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
        const PacketQueue::Result result = pipe.queue.pop(packet);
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

void DecodingGraph::Impl::streamVideo(Pipe& pipe) {
    const double timeBase = pipe.timeBase;
    const double origin = rangeOrigin();
    VideoFramePacker packer(pipe.layout, pipe.width, pipe.height, pipe.codedWidth,
                            pipe.codedHeight);
    FramePacer pacer(pipe.frameRate, rangeLength());
    FramePtr held(av_frame_alloc());
    if (!held) return;
    bool holding = false;
    bool heldPacked = false;  // the packer's buffer holds the held frame
    double heldDuration = 0.0;
    double lastSeconds = std::numeric_limits<double>::quiet_NaN();

    // Shows a frame for a number of output slots; the frame last shown stays packed, so that
    // repeating it costs no second conversion.
    auto show = [&](const AVFrame& frame, bool packed, int64_t copies) {
        if (copies <= 0) return true;
        const std::vector<uint8_t>& picture = packed ? packer.picture() : packer.pack(frame);
        if (picture.empty()) return true;  // cannot be converted: those slots stay empty
        return deliver(pipe, picture.data(), static_cast<int64_t>(picture.size()), copies);
    };

    decode(pipe, [&](AVFrame& frame) {
        double seconds;
        if (frame.best_effort_timestamp == AV_NOPTS_VALUE) {
            seconds = std::isnan(lastSeconds) ? 0.0 : lastSeconds + 1.0 / pipe.frameRate;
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
            pipe.done = true;
            pipe.queue.shutdown();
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

void DecodingGraph::Impl::streamAudio(Pipe& pipe) {
    const double timeBase = pipe.timeBase;
    const double origin = rangeOrigin();
    AudioConverter converter(pipe.sampleRate);
    SampleAligner aligner(pipe.sampleRate, rangeLength());
    constexpr int64_t bytesPerFrame = 4;  // two channels of 16 bits
    std::vector<uint8_t> silence;

    auto place = [&](double seconds, int count) {
        const SampleAligner::Step step = aligner.arrive(seconds, count);
        for (int64_t left = step.silence; left > 0;) {
            const int64_t piece = std::min(left, silenceChunk);
            silence.assign(static_cast<std::size_t>(piece * bytesPerFrame), 0);
            if (!deliver(pipe, silence.data(), piece * bytesPerFrame)) return false;
            left -= piece;
        }
        if (step.take > 0) {
            const auto* data = reinterpret_cast<const uint8_t*>(converter.samples());
            if (!deliver(pipe, data + step.skip * bytesPerFrame, step.take * bytesPerFrame)) {
                return false;
            }
        }
        if (step.ended) {
            pipe.done = true;
            pipe.queue.shutdown();
            return false;
        }
        return true;
    };

    decode(pipe, [&](AVFrame& frame) {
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

bool DecodingGraph::Impl::deliver(Pipe& pipe, const uint8_t* data, int64_t size, int64_t copies) {
    MediaSample sample;
    sample.data = data;
    sample.size = size;
    sample.actualLength = size;
    for (int64_t i = 0; i < copies; ++i) {
        std::lock_guard<std::mutex> lock(pipe.callMutex);
        if (stopRequested_) return false;
        graphInSinkCall = this;
        pipe.sink->DoRenderSample(sample);
        graphInSinkCall = nullptr;
    }
    return true;
}

void DecodingGraph::Impl::endStream(Pipe& pipe) {
    {
        std::lock_guard<std::mutex> lock(pipe.callMutex);
        if (!stopRequested_) {
            graphInSinkCall = this;
            pipe.sink->EndOfStream();
            graphInSinkCall = nullptr;
        }
    }
    std::lock_guard<std::mutex> lock(stateMutex_);
    --pipesRunning_;
    completion_.notify_all();
}

DecodingGraph::DecodingGraph(const std::string& path) : impl_(std::make_unique<Impl>(path)) {}

DecodingGraph::~DecodingGraph() = default;

bool DecodingGraph::connectSink(MediaSink& sink, MajorType kind) {
    return impl_->connect(sink, kind);
}

void DecodingGraph::setTimeRange(double startSeconds, double endSeconds) {
    impl_->setTimeRange(startSeconds, endSeconds);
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
