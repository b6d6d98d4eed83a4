/*
 * Turns a Theora stream's header packets and a keyframe into a scaled RGB picture through
 * libtheora. takeHeader() needs the headers in stream order; the third creates decoder_, which
 * makes ready() true and lets frameOf() and decodeKeyframe() work. millisecondsOf() takes the
 * number frameOf() gives, so a caller can choose a packet by time before decoding it. picture()
 * reads the frame that the last successful decodeKeyframe() left in the decoder.
 */
#include "thumbnail/TheoraPictureDecoder.h"

#include <cstring>
#include <optional>
#include <string>

extern "C" {
#include <libavutil/mathematics.h>
}

#include "base/CheckedArithmetic.h"
#include "container/AcfFormat.h"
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
        // The reserved layout has no counterpart here; picture() answers it with an empty picture.
        default:
            return AV_PIX_FMT_NONE;
    }
}

}  // namespace

TheoraPictureDecoder::TheoraPictureDecoder(int32_t expectedWidth, int32_t expectedHeight)
    : expectedWidth_(expectedWidth), expectedHeight_(expectedHeight) {
    th_info_init(&info_);
    th_comment_init(&comment_);
}

TheoraPictureDecoder::~TheoraPictureDecoder() {
    // Both pointers are still null when the headers stopped early, while the info and comment
    // structures were set up by the constructor and are cleared in either case.
    if (decoder_) th_decode_free(decoder_);
    if (setup_) th_setup_free(setup_);
    th_comment_clear(&comment_);
    th_info_clear(&info_);
}

bool TheoraPictureDecoder::isIdentificationHeader(const ogg_packet& packet) {
    // The length is tested first so that memcmp() never reads past a short packet. The hex escape
    // ends at the "t", which is no hex digit, so the literal holds exactly 7 bytes.
    return packet.bytes >= 7 && std::memcmp(packet.packet, "\x80theora", 7) == 0;
}

Expected<void> TheoraPictureDecoder::takeHeader(ogg_packet& packet) {
    if (ready()) return Error{"a Theora header after the three the stream has"};
    // Positive for a header taken; 0 for the first picture packet, negative for damage.
    if (th_decode_headerin(&info_, &comment_, &setup_, &packet) <= 0) {
        return Error{"the Theora headers are damaged or incomplete"};
    }
    // The identification header comes first and sizes everything the decoder allocates.
    if (++headersTaken_ == 1) {
        if (auto checked = checkPicture(); !checked) return checked;
    }
    if (headersTaken_ == kHeaderCount) {
        // The third header completes setup_, which the decoder is built from; setup_ remains this
        // object's to free.
        decoder_ = th_decode_alloc(&info_, setup_);
        if (!decoder_) return Error{"the Theora decoder cannot start"};
    }
    return {};
}

Expected<void> TheoraPictureDecoder::checkPicture() const {
    namespace Limit = AcfFormat::Limit;
    const auto size = [](uint32_t width, uint32_t height) {
        return std::to_string(width) + "x" + std::to_string(height);
    };
    // The product is empty when it overflows, and the test below treats that as too large.
    const std::optional<int64_t> area =
        CheckedArithmetic::product(info_.pic_width, info_.pic_height);
    if (info_.pic_width > Limit::kLargestPictureSide ||
        info_.pic_height > Limit::kLargestPictureSide || !area ||
        *area > Limit::kLargestPictureArea) {
        return Error{"the Theora header's picture of " + size(info_.pic_width, info_.pic_height) +
                     " is beyond the largest picture (" +
                     std::to_string(Limit::kLargestPictureSide) + " pixels a side, " +
                     std::to_string(Limit::kLargestPictureArea) + " in all)"};
    }
    if (info_.pic_width != static_cast<uint32_t>(expectedWidth_) ||
        info_.pic_height != static_cast<uint32_t>(expectedHeight_)) {
        return Error{
            "the Theora header's picture of " + size(info_.pic_width, info_.pic_height) +
            " is not the " +
            size(static_cast<uint32_t>(expectedWidth_), static_cast<uint32_t>(expectedHeight_)) +
            " the profile records"};
    }
    // The library allocates for the coded frame, which is its picture rounded up to whole blocks
    // of 16 pixels: more is no stream of a real encoder, and only costs memory.
    if (info_.frame_width - info_.pic_width >= 16 || info_.frame_height - info_.pic_height >= 16) {
        // A picture 1000 pixels wide may have a frame of 1008 (8 over) but not 1024 (24 over). The
        // subtraction is unsigned, so a frame smaller than its picture wraps to a huge value and
        // is refused here too.
        return Error{"the Theora header's frame of " + size(info_.frame_width, info_.frame_height) +
                     " is larger than its picture needs"};
    }
    return {};
}

int64_t TheoraPictureDecoder::frameOf(int64_t granulePosition) const {
    if (!ready() || granulePosition < 0) return -1;
    // A granule position packs a keyframe's number and the count of frames since it; the split
    // between them comes from the headers, hence the need for ready().
    return th_granule_frame(decoder_, granulePosition);
}

int64_t TheoraPictureDecoder::millisecondsOf(int64_t frame) const {
    if (frame < 0 || info_.fps_numerator == 0 || info_.fps_denominator == 0) return -1;
    // At 30000/1001 frames a second, frame 30 gives 30 * 1001000 / 30000 = 1001 ms. The factor is
    // widened before the multiplication because 1000 times a 32-bit denominator may not fit in 32
    // bits.
    return av_rescale(frame, 1000 * static_cast<int64_t>(info_.fps_denominator),
                      info_.fps_numerator);
}

bool TheoraPictureDecoder::decodeKeyframe(ogg_packet& packet) {
    // The library answers 1 for a keyframe, 0 for a frame that depends on others and -1 for a
    // packet that is no picture, so the last two are both refused.
    if (!ready() || th_packet_iskeyframe(&packet) != 1) return false;
    if (th_decode_packetin(decoder_, &packet, nullptr) != 0) return false;
    decoded_ = true;
    return true;
}

RgbPicture TheoraPictureDecoder::picture(int32_t maxWidth, int32_t maxHeight) {
    th_ycbcr_buffer buffer;
    // decoded_ is set only after decoder_ has accepted a packet, so the pointer is not null once
    // the first test passes.
    if (!decoded_ || th_decode_ycbcr_out(decoder_, buffer) != 0) return {};
    const AVPixelFormat format = formatOf(info_.pixel_fmt);
    if (format == AV_PIX_FMT_NONE) return {};
    // Only the picture region is shown: the coded frame is padded to whole macroblocks.
    const int chromaShiftX = info_.pixel_fmt == TH_PF_444 ? 0 : 1;
    const int chromaShiftY = info_.pixel_fmt == TH_PF_420 ? 1 : 0;
    const uint8_t* planes[4] = {};
    int strides[4] = {};
    for (int i = 0; i < 3; ++i) {
        // Chroma offsets shrink with their planes: with pic_x 16 and pic_y 8 in 4:2:0, luma starts
        // at (16, 8) and chroma at (8, 4); in 4:2:2 chroma starts at (8, 8).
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
