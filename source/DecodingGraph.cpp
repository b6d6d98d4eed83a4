#include "source/DecodingGraph.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "source/AudioFeed.h"
#include "source/Demuxer.h"
#include "source/ExceptionText.h"
#include "source/MediaFile.h"
#include "source/MediaTime.h"
#include "source/SinkOutlet.h"
#include "source/StreamDecoder.h"
#include "source/VideoFeed.h"
#include "source/VideoFramePacker.h"

namespace {

// The rate assumed for video whose file does not tell.
constexpr double defaultFrameRate = 25.0;

// Deliveries waiting for one sink: how far decoding may run ahead of the slowest sink. Pictures
// are large, so one: a video sink only scales each picture and hands it on to the job's encoders,
// which keep pictures of their own waiting; audio chunks are small and come often.
constexpr std::size_t pictureBacklog = 1;
constexpr std::size_t soundBacklog = 32;

// Compressed packets waiting for a decoder. Video packets are also held to a few seconds of
// pictures, so that the sound never runs far ahead of a slow picture, whatever its frame rate:
// pages of the two then stay close enough for the muxer to interleave them as it always did.
constexpr std::size_t maximumPackets = 64;
constexpr std::size_t minimumVideoPackets = 4;
constexpr double videoPacketSeconds = 2.5;
constexpr std::size_t maximumPacketBytes = 32u << 20;

std::size_t videoPacketsFor(double framesPerSecond) {
    const auto packets =
        static_cast<std::size_t>(std::lround(framesPerSecond * videoPacketSeconds));
    return std::clamp(packets, minimumVideoPackets, maximumPackets);
}

}  // namespace

struct DecodingGraph::Stream {
    MajorType kind = MajorType::Other;
    int index = -1;
    MediaType type;  // what the first sink accepted
    double frameRate = defaultFrameRate;
    // Copied from the file before the threads start: the demuxer may touch the stream's own
    // fields while it reads.
    double timeBase = 0.0;
    int32_t codedWidth = 0;
    int32_t codedHeight = 0;
    CodecContextPtr codec;  // handed to the decoder when the graph runs
    std::unique_ptr<StreamDecoder> decoder;
    std::vector<std::unique_ptr<SinkOutlet>> outlets;
    std::thread thread;
};

DecodingGraph::DecodingGraph() = default;

DecodingGraph::DecodingGraph(const std::string& path) : DecodingGraph() {
    open(path);
}

DecodingGraph::~DecodingGraph() {
    stop();
    // Graph threads may still call stop() while they end, so the lock is not held here; nothing
    // adds threads once stopped.
    if (demuxThread_.joinable()) demuxThread_.join();
    for (Stream* stream : {video_.get(), audio_.get()}) {
        if (!stream) continue;
        if (stream->thread.joinable()) stream->thread.join();
        for (auto& outlet : stream->outlets) outlet->join();
    }
}

bool DecodingGraph::open(const std::string& path) {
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

std::vector<DecodingGraph::Stream*> DecodingGraph::streams() const {
    std::vector<Stream*> connected;
    if (video_) connected.push_back(video_.get());
    if (audio_) connected.push_back(audio_.get());
    return connected;
}

DecodingGraph::Stream* DecodingGraph::streamFor(MajorType kind) const {
    return kind == MajorType::Video ? video_.get() : audio_.get();
}

bool DecodingGraph::refuse(const std::string& reason) {
    refusal_ = reason;
    return false;
}

std::unique_ptr<DecodingGraph::Stream> DecodingGraph::makeStream(MajorType kind) {
    const char* what = kind == MajorType::Video ? "video" : "sound";
    auto stream = std::make_unique<Stream>();
    stream->kind = kind;
    stream->index = file_->firstStream(kind);
    if (stream->index < 0) {
        refuse(path_ + " has no " + what);
        return nullptr;
    }
    stream->codec = file_->openDecoder(stream->index);
    if (!stream->codec) {
        refuse(std::string("no decoder for the ") + what + " of " + path_);
        return nullptr;
    }
    const AVStream* source = file_->context()->streams[stream->index];
    stream->timeBase = av_q2d(source->time_base);
    stream->codedWidth = source->codecpar->width;
    stream->codedHeight = source->codecpar->height;
    return stream;
}

bool DecodingGraph::connectSink(MediaSink& sink, MajorType kind) {
    std::lock_guard<std::mutex> lock(lifecycleMutex_);
    refusal_.clear();
    if (!file_ || started_ || stopRequested_ || kind == MajorType::Other) {
        return refuse("the source is not open for connecting");
    }
    std::unique_ptr<Stream>& slot = kind == MajorType::Video ? video_ : audio_;
    std::unique_ptr<Stream> made;
    Stream* stream = slot.get();
    if (!stream) {
        made = makeStream(kind);
        if (!made) return false;
        stream = made.get();
    }
    if (!negotiate(*stream, sink)) {
        const std::string reason = sink.refusalReason();
        const char* what = kind == MajorType::Video ? "the video of " : "the sound of ";
        return refuse(!reason.empty() ? reason
                                      : what + path_ + " cannot be delivered as the encoder needs");
    }
    stream->outlets.push_back(std::make_unique<SinkOutlet>(
        sink, kind == MajorType::Video ? pictureBacklog : soundBacklog));
    if (made) slot = std::move(made);
    return true;
}

bool DecodingGraph::negotiate(Stream& stream, MediaSink& sink) {
    // Every sink of a kind receives the same buffers, so a later one gets the first one's type.
    if (stream.type.major == stream.kind) return sink.CheckMediaType(stream.type);
    const AVCodecParameters* parameters = file_->context()->streams[stream.index]->codecpar;
    std::vector<MediaType> offers;
    if (stream.kind == MajorType::Audio) {
        if (parameters->sample_rate > 0)
            offers.push_back(MediaType::pcm16(2, parameters->sample_rate));
    } else {
        int32_t width = 0;
        int32_t height = 0;
        file_->deliveredSize(stream.index, width, height);
        if (width > 0 && height > 0) {
            // The decoder's own layout saves a conversion; planar 4:2:0 is what every other one
            // becomes.
            const VideoLayout native =
                VideoFramePacker::nativeLayout(static_cast<AVPixelFormat>(parameters->format));
            if (native != VideoLayout::Unknown)
                offers.push_back(MediaType::video(native, width, height));
            if (native != VideoLayout::IYUV) {
                offers.push_back(MediaType::video(VideoLayout::IYUV, width, height));
            }
        }
        const double rate = file_->frameRate(stream.index);
        stream.frameRate = rate > 0.0 ? rate : defaultFrameRate;
    }
    for (const MediaType& type : offers) {
        if (sink.CheckMediaType(type)) {
            stream.type = type;
            return true;
        }
    }
    return false;
}

std::string DecodingGraph::lastRefusal() const {
    std::lock_guard<std::mutex> lock(lifecycleMutex_);
    return refusal_;
}

void DecodingGraph::setTimeRange(double startSeconds, double endSeconds) {
    std::lock_guard<std::mutex> lock(lifecycleMutex_);
    if (started_) return;
    start_ = MediaTime::clampSeconds(startSeconds);
    end_ = endSeconds;
}

double DecodingGraph::rangeLength() const {
    return end_ > start_ ? end_ - start_ : StreamTiming::noEnd;
}

void DecodingGraph::setFailureHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard<std::mutex> lock(lifecycleMutex_);
    if (!started_) failureHandler_ = std::move(handler);
}

void DecodingGraph::run() {
    std::string failure;
    {
        std::lock_guard<std::mutex> lock(lifecycleMutex_);
        if (started_ || stopRequested_) return;
        const std::vector<Stream*> connected = streams();
        std::size_t outlets = 0;
        for (Stream* stream : connected) outlets += stream->outlets.size();
        {
            std::lock_guard<std::mutex> state(stateMutex_);
            started_ = true;
            outletsRunning_ = outlets;
        }
        if (outlets == 0) return;
        try {
            demuxer_ = std::make_unique<Demuxer>(*file_, stopRequested_);
            if (start_ > 0.0) demuxer_->seek(origin_ + start_);
            for (Stream* stream : connected) {
                const std::size_t packets = stream->kind == MajorType::Video
                                                ? videoPacketsFor(stream->frameRate)
                                                : maximumPackets;
                stream->decoder = std::make_unique<StreamDecoder>(std::move(stream->codec), packets,
                                                                  maximumPacketBytes);
                demuxer_->route(stream->index, stream->decoder->packets());
            }
            for (Stream* stream : connected) {
                for (auto& outlet : stream->outlets) {
                    outlet->start(
                        [this](const std::string& reason) {
                            fail("encoding stopped on " + path_ + ": " + reason);
                        },
                        [this] { outletEnded(); });
                }
                stream->thread = std::thread(&DecodingGraph::decode, this, std::ref(*stream));
            }
            demuxThread_ = std::thread(&DecodingGraph::demux, this);
        } catch (const std::exception& e) {
            failure = std::string("cannot start decoding: ") + e.what();
        }
    }
    // The threads already running stop with the graph.
    if (!failure.empty()) fail(failure);
}

void DecodingGraph::stop() {
    stopRequested_ = true;
    std::vector<SinkOutlet*> outlets;
    {
        std::lock_guard<std::mutex> lock(lifecycleMutex_);
        for (Stream* stream : streams()) {
            if (stream->decoder) stream->decoder->stop();
            for (auto& outlet : stream->outlets) {
                outlet->stop();
                outlets.push_back(outlet.get());
            }
        }
    }
    // A sink call in progress is let finish; none starts afterwards. A decoder busy with a
    // packet is not waited for: its thread notices the stop when it comes out. A stop from
    // inside one of this graph's sinks cannot wait for the very call it is part of.
    if (std::find(outlets.begin(), outlets.end(), SinkOutlet::calling()) == outlets.end()) {
        for (SinkOutlet* outlet : outlets) outlet->awaitIdle();
    }
    std::lock_guard<std::mutex> lock(stateMutex_);
    completion_.notify_all();
}

void DecodingGraph::fail(const std::string& reason) {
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
void DecodingGraph::guarded(const char* what, Body body) {
    try {
        body();
    } catch (...) {
        fail(std::string("decoding stopped while ") + what + " " + path_ + ": " +
             describeException(std::current_exception()));
    }
}

void DecodingGraph::waitForCompletion() {
    std::unique_lock<std::mutex> lock(stateMutex_);
    completion_.wait(lock, [this] { return stopRequested_ || !started_ || outletsRunning_ == 0; });
}

std::string DecodingGraph::failureReason() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return failure_;
}

void DecodingGraph::outletEnded() {
    std::lock_guard<std::mutex> lock(stateMutex_);
    --outletsRunning_;
    completion_.notify_all();
}

void DecodingGraph::demux() {
    guarded("reading", [this] { demuxer_->run(); });
}

bool DecodingGraph::deliver(Stream& stream, const Delivery& delivery) {
    for (auto& outlet : stream.outlets) {
        if (!outlet->deliver(delivery)) return false;
    }
    return !stopRequested_;
}

void DecodingGraph::decode(Stream& stream) {
    guarded("decoding", [&] {
        StreamTiming timing;
        timing.timeBase = stream.timeBase;
        timing.origin = origin_ + start_;
        timing.length = rangeLength();
        auto deliver = [&](const Delivery& delivery) { return this->deliver(stream, delivery); };
        if (stream.kind == MajorType::Video) {
            VideoFeed feed(stream.type, stream.codedWidth, stream.codedHeight, stream.frameRate,
                           timing, deliver);
            stream.decoder->decode([&](AVFrame& frame) { return feed.arrive(frame); });
            if (!stopRequested_) feed.finish();
        } else {
            AudioFeed feed(stream.type.sampleRate, timing, deliver);
            stream.decoder->decode([&](AVFrame& frame) { return feed.arrive(frame); });
            if (!stopRequested_) feed.finish();
        }
    });
    // Nothing more is read for this stream, whatever ended it.
    stream.decoder->stop();
    for (auto& outlet : stream.outlets) {
        if (stopRequested_) {
            outlet->stop();
        } else {
            outlet->end();
        }
    }
}
