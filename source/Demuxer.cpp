#include "source/Demuxer.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <new>
#include <thread>

#include "source/MediaFile.h"

namespace {

// A file that keeps failing without reaching its end is given up on.
constexpr int maximumReadErrors = 100;

}  // namespace

Demuxer::Demuxer(MediaFile& file, const std::atomic<bool>& stop) : file_(file), stop_(stop) {}

void Demuxer::route(int stream, PacketQueue& packets) {
    routes_.emplace_back(stream, &packets);
}

void Demuxer::seek(double seconds) {
    const auto target = static_cast<int64_t>(seconds * AV_TIME_BASE);
    avformat_seek_file(file_.context(), -1, std::numeric_limits<int64_t>::min(), target, target, 0);
}

PacketQueue* Demuxer::routeOf(int stream) const {
    for (const auto& [index, packets] : routes_) {
        if (index == stream) return packets;
    }
    return nullptr;
}

bool Demuxer::wanted() const {
    for (const auto& route : routes_) {
        if (!route.second->isShutDown()) return true;
    }
    return false;
}

void Demuxer::run() {
    try {
        read();
    } catch (...) {
        for (const auto& route : routes_) route.second->close();
        throw;
    }
    for (const auto& route : routes_) route.second->close();
}

void Demuxer::read() {
    AVFormatContext* context = file_.context();
    PacketPtr packet(av_packet_alloc());
    if (!packet) throw std::bad_alloc();
    int readErrors = 0;
    while (!stop_ && wanted()) {
        const int result = av_read_frame(context, packet.get());
        if (result == AVERROR(EAGAIN)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (result < 0) {
            // The end, or a file cut short: everything read so far is still delivered. A damaged
            // stretch in the middle is skipped like players do.
            if (result == AVERROR_EOF || result == AVERROR_EXIT || avio_feof(context->pb) ||
                ++readErrors > maximumReadErrors) {
                break;
            }
            continue;
        }
        readErrors = 0;
        if (PacketQueue* packets = routeOf(packet->stream_index)) {
            PacketPtr queued(av_packet_alloc());
            if (!queued) throw std::bad_alloc();
            av_packet_move_ref(queued.get(), packet.get());
            // Refused once the stream wants no more; the packet is then dropped.
            packets->push(std::move(queued));
        }
        av_packet_unref(packet.get());
    }
}
