#include "source/SourceStill.h"

#include "media/FfmpegPointers.h"
#include "media/PictureScaler.h"
#include "source/MediaFile.h"

namespace {

// Pictures decoded after the seek before the last one is taken as it is.
constexpr int kMostPictures = 250;
// Packets read without a picture coming out before the source counts as giving none.
constexpr int kMostPackets = 2000;

// Start and length of the stream in its own time base; the length is 0 when nothing says.
void streamSpan(const AVFormatContext& context, const AVStream& stream, int64_t& start,
                int64_t& length) {
    start = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
    if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0) {
        length = stream.duration;
    } else if (context.duration != AV_NOPTS_VALUE && context.duration > 0) {
        length = av_rescale_q(context.duration, AV_TIME_BASE_Q, stream.time_base);
    } else {
        length = 0;
    }
}

}  // namespace

RgbPicture SourceStill::grab(const std::string& path, int32_t maxWidth, int32_t maxHeight,
                             const std::atomic<bool>* cancel) {
    auto cancelled = [cancel] { return cancel && cancel->load(); };
    const MediaFile file(path, cancel);
    if (!file.opened() || cancelled()) return {};
    const int index = file.firstStream(MajorType::Video);
    if (index < 0) return {};
    CodecContextPtr decoder = file.openDecoder(index);
    if (!decoder) return {};
    AVFormatContext* context = file.context();
    const AVStream& stream = *context->streams[index];

    int64_t start = 0;
    int64_t length = 0;
    streamSpan(*context, stream, start, length);
    const int64_t target = start + length / 10;
    // Where the seek fails the pictures are read from the start, which is still a picture.
    if (target > start && av_seek_frame(context, index, target, AVSEEK_FLAG_BACKWARD) < 0) {
        av_seek_frame(context, index, start, AVSEEK_FLAG_BACKWARD);
    }

    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    FramePtr chosen(av_frame_alloc());
    if (!packet || !frame || !chosen) return {};
    bool have = false;
    int pictures = 0;
    auto takeFrames = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            av_frame_unref(chosen.get());
            av_frame_move_ref(chosen.get(), frame.get());
            have = true;
            ++pictures;
            const int64_t time = chosen->best_effort_timestamp;
            if (time == AV_NOPTS_VALUE || time >= target || pictures >= kMostPictures) {
                return true;
            }
        }
        return false;
    };
    bool done = false;
    for (int packets = 0; !done && packets < kMostPackets && !cancelled(); ++packets) {
        const int result = av_read_frame(context, packet.get());
        if (result < 0) {
            // The end: what the decoder still holds comes out.
            avcodec_send_packet(decoder.get(), nullptr);
            takeFrames();
            break;
        }
        if (packet->stream_index == index &&
            avcodec_send_packet(decoder.get(), packet.get()) >= 0) {
            done = takeFrames();
        }
        av_packet_unref(packet.get());
    }
    if (!have || cancelled()) return {};
    return PictureScaler::scale(*chosen, maxWidth, maxHeight);
}
