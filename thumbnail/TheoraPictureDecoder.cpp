#include "thumbnail/TheoraPictureDecoder.h"

#include <cstring>

extern "C" {
#include <libavutil/mathematics.h>
}

#include "media/PictureScaler.h"

namespace {

constexpr int kHeaderCount = 3;

AVPixelFormat formatOf(th_pixel_fmt format) {
    switch (format) {
        case TH_PF_420:
            return AV_PIX_FMT_YUV420P;
        case TH_PF_422:
            return AV_PIX_FMT_YUV422P;
        case TH_PF_444:
            return AV_PIX_FMT_YUV444P;
        default:
            return AV_PIX_FMT_NONE;
    }
}

}  // namespace

TheoraPictureDecoder::TheoraPictureDecoder() {
    th_info_init(&info_);
    th_comment_init(&comment_);
}

TheoraPictureDecoder::~TheoraPictureDecoder() {
    if (decoder_) th_decode_free(decoder_);
    if (setup_) th_setup_free(setup_);
    th_comment_clear(&comment_);
    th_info_clear(&info_);
}

bool TheoraPictureDecoder::isIdentificationHeader(const ogg_packet& packet) {
    return packet.bytes >= 7 && std::memcmp(packet.packet, "\x80theora", 7) == 0;
}

bool TheoraPictureDecoder::takeHeader(ogg_packet& packet) {
    if (ready()) return false;
    // Positive for a header taken; 0 for the first picture packet, negative for damage.
    if (th_decode_headerin(&info_, &comment_, &setup_, &packet) <= 0) return false;
    if (++headersTaken_ == kHeaderCount) {
        decoder_ = th_decode_alloc(&info_, setup_);
        return decoder_ != nullptr;
    }
    return true;
}

int64_t TheoraPictureDecoder::frameOf(int64_t granulePosition) const {
    if (!ready() || granulePosition < 0) return -1;
    return th_granule_frame(decoder_, granulePosition);
}

int64_t TheoraPictureDecoder::millisecondsOf(int64_t frame) const {
    if (frame < 0 || info_.fps_numerator == 0 || info_.fps_denominator == 0) return -1;
    return av_rescale(frame, 1000 * static_cast<int64_t>(info_.fps_denominator),
                      info_.fps_numerator);
}

bool TheoraPictureDecoder::decodeKeyframe(ogg_packet& packet) {
    if (!ready() || th_packet_iskeyframe(&packet) != 1) return false;
    if (th_decode_packetin(decoder_, &packet, nullptr) != 0) return false;
    decoded_ = true;
    return true;
}

RgbPicture TheoraPictureDecoder::picture(int32_t maxWidth, int32_t maxHeight) {
    th_ycbcr_buffer buffer;
    if (!decoded_ || th_decode_ycbcr_out(decoder_, buffer) != 0) return {};
    const AVPixelFormat format = formatOf(info_.pixel_fmt);
    if (format == AV_PIX_FMT_NONE) return {};
    // Only the picture region is shown: the coded frame is padded to whole macroblocks.
    const int chromaShiftX = info_.pixel_fmt == TH_PF_444 ? 0 : 1;
    const int chromaShiftY = info_.pixel_fmt == TH_PF_420 ? 1 : 0;
    const uint8_t* planes[4] = {};
    int strides[4] = {};
    for (int i = 0; i < 3; ++i) {
        const int x = static_cast<int>(info_.pic_x) >> (i == 0 ? 0 : chromaShiftX);
        const int y = static_cast<int>(info_.pic_y) >> (i == 0 ? 0 : chromaShiftY);
        planes[i] = buffer[i].data + static_cast<std::ptrdiff_t>(y) * buffer[i].stride + x;
        strides[i] = buffer[i].stride;
    }
    const AVRational aspect{static_cast<int>(info_.aspect_numerator),
                            static_cast<int>(info_.aspect_denominator)};
    return PictureScaler::scale(planes, strides, format, static_cast<int32_t>(info_.pic_width),
                                static_cast<int32_t>(info_.pic_height), aspect, maxWidth,
                                maxHeight);
}
