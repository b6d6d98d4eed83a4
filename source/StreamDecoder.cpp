#include "source/StreamDecoder.h"

#include <new>

namespace {

// A decoder that keeps refusing frames is taken to have nothing more to give for this packet.
constexpr int maximumFrameErrors = 100;

}  // namespace

StreamDecoder::StreamDecoder(CodecContextPtr codec, std::size_t maxPackets, std::size_t maxBytes)
    : codec_(std::move(codec)), packets_(maxPackets, maxBytes, [](const PacketPtr& packet) {
          return static_cast<std::size_t>(packet->size);
      }) {}

bool StreamDecoder::drain(AVFrame& frame, const std::function<bool(AVFrame&)>& handle) {
    int errors = 0;
    for (;;) {
        const int result = avcodec_receive_frame(codec_.get(), &frame);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
        if (result < 0) {
            // A broken frame: skip it, the following ones may decode.
            if (++errors > maximumFrameErrors) return true;
            continue;
        }
        errors = 0;
        const bool goOn = handle(frame);
        av_frame_unref(&frame);
        if (!goOn) return false;
    }
}

void StreamDecoder::decode(const std::function<bool(AVFrame&)>& handle) {
    FramePtr frame(av_frame_alloc());
    if (!frame) throw std::bad_alloc();
    PacketPtr packet;
    for (;;) {
        const PacketQueue::Result result = packets_.pop(packet);
        if (result == PacketQueue::Result::Shutdown) return;
        if (result == PacketQueue::Result::End) {
            avcodec_send_packet(codec_.get(), nullptr);
            drain(*frame, handle);
            return;
        }
        // A packet the decoder refuses is skipped; decoding goes on with the next one.
        avcodec_send_packet(codec_.get(), packet.get());
        packet.reset();
        if (!drain(*frame, handle)) return;
    }
}
