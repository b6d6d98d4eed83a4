/*
 * Lays a decoded frame out as one contiguous block of bytes in the negotiated layout and size.
 * pack() copies directly when the frame's pixel format and size already fit, and otherwise
 * converts through a scaler into a reusable frame first. Both ways end in copy(), which removes
 * row padding, orders the chroma planes and flips the RGB layouts. The scaler and the intermediate
 * frame are kept between calls, so one packer cannot serve two threads at once.
 */
#include "source/VideoFramePacker.h"

#include <cstring>

namespace {

// YV12 and IYUV share one pixel format because they differ only in the order of the chroma planes,
// which copy() settles.
AVPixelFormat pixelFormatOf(VideoLayout layout) {
    switch (layout) {
        case VideoLayout::YV12:
        case VideoLayout::IYUV:
            return AV_PIX_FMT_YUV420P;
        case VideoLayout::YUY2:
            return AV_PIX_FMT_YUYV422;
        case VideoLayout::UYVY:
            return AV_PIX_FMT_UYVY422;
        case VideoLayout::YVYU:
            return AV_PIX_FMT_YVYU422;
        case VideoLayout::RGB32:
            return AV_PIX_FMT_BGR0;
        case VideoLayout::RGB24:
            return AV_PIX_FMT_BGR24;
        default:
            return AV_PIX_FMT_NONE;
    }
}

// Bytes per row of a packed layout's single plane.
int packedRowBytes(VideoLayout layout, int32_t width) {
    switch (layout) {
        case VideoLayout::YUY2:
        case VideoLayout::UYVY:
        case VideoLayout::YVYU:
            return 2 * width;
        case VideoLayout::RGB32:
            return 4 * width;
        case VideoLayout::RGB24:
            return 3 * width;
        default:
            return 0;
    }
}

// The RGB layouts store the last picture row first, while decoded frames and scaler output are
// read here from the top down.
bool bottomUp(VideoLayout layout) {
    return layout == VideoLayout::RGB24 || layout == VideoLayout::RGB32;
}

// The output has no padding between rows, whereas stride may exceed rowBytes. With flip and 4
// rows, output row 0 comes from source row 3. The source offset is signed, so a negative stride
// works too.
void copyRows(uint8_t* to, const uint8_t* from, int stride, int rowBytes, int rows, bool flip) {
    for (int row = 0; row < rows; ++row) {
        const int sourceRow = flip ? rows - 1 - row : row;
        std::memcpy(to + static_cast<std::size_t>(row) * rowBytes,
                    from + static_cast<std::ptrdiff_t>(sourceRow) * stride, rowBytes);
    }
}

}  // namespace

VideoFramePacker::VideoFramePacker(VideoLayout layout, int32_t width, int32_t height,
                                   int32_t sourceWidth, int32_t sourceHeight)
    : layout_(layout),
      width_(width),
      height_(height),
      sourceWidth_(sourceWidth),
      sourceHeight_(sourceHeight),
      format_(pixelFormatOf(layout)) {}

// Names the layout pack() can fill from this format without the scaler, as long as the size fits
// too. BGRA counts as RGB32, matching the shortcut in pack(); Unknown means that every layout
// needs a conversion.
VideoLayout VideoFramePacker::nativeLayout(AVPixelFormat format) {
    switch (format) {
        case AV_PIX_FMT_YUV420P:
            return VideoLayout::IYUV;
        case AV_PIX_FMT_YUYV422:
            return VideoLayout::YUY2;
        case AV_PIX_FMT_UYVY422:
            return VideoLayout::UYVY;
        case AV_PIX_FMT_YVYU422:
            return VideoLayout::YVYU;
        case AV_PIX_FMT_BGR24:
            return VideoLayout::RGB24;
        case AV_PIX_FMT_BGR0:
        case AV_PIX_FMT_BGRA:
            return VideoLayout::RGB32;
        default:
            return VideoLayout::Unknown;
    }
}

int64_t VideoFramePacker::frameSize(VideoLayout layout, int32_t width, int32_t height) {
    if (layout == VideoLayout::IYUV || layout == VideoLayout::YV12) {
        // A full luma plane plus two chroma planes of a quarter each: 1920 × 1080 gives 3110400
        // bytes. This equals what copy() writes only when width and height are even.
        return static_cast<int64_t>(width) * height * 3 / 2;
    }
    return static_cast<int64_t>(packedRowBytes(layout, width)) * height;
}

void VideoFramePacker::copy(const uint8_t* const planes[], const int strides[],
                            std::vector<uint8_t>& picture) const {
    picture.resize(static_cast<std::size_t>(frameSize(layout_, width_, height_)));
    uint8_t* out = picture.data();
    if (layout_ == VideoLayout::IYUV || layout_ == VideoLayout::YV12) {
        const int chromaWidth = width_ / 2;
        const int chromaHeight = height_ / 2;
        copyRows(out, planes[0], strides[0], width_, height_, false);
        out += static_cast<std::size_t>(width_) * height_;
        // Plane 1 is U and plane 2 is V. IYUV takes 1 then 2, YV12 takes 2 then 1.
        const int first = layout_ == VideoLayout::IYUV ? 1 : 2;
        const int second = 3 - first;
        copyRows(out, planes[first], strides[first], chromaWidth, chromaHeight, false);
        out += static_cast<std::size_t>(chromaWidth) * chromaHeight;
        copyRows(out, planes[second], strides[second], chromaWidth, chromaHeight, false);
        return;
    }
    copyRows(out, planes[0], strides[0], packedRowBytes(layout_, width_), height_,
             bottomUp(layout_));
}

bool VideoFramePacker::pack(const AVFrame& frame, std::vector<uint8_t>& picture) {
    const auto format = static_cast<AVPixelFormat>(frame.format);
    // The coded size, or its odd last column or row: crop. Any other size (the stream changed
    // size midway): scale to the negotiated one.
    const bool sameSize = frame.width >= width_ && frame.height >= height_ &&
                          frame.width <= sourceWidth_ && frame.height <= sourceHeight_;
    // BGRA and BGR0 differ only in whether the fourth byte means anything, so the bytes can be
    // copied unchanged.
    const bool native =
        format == format_ || (format == AV_PIX_FMT_BGRA && format_ == AV_PIX_FMT_BGR0);
    if (native && sameSize) {
        copy(frame.data, frame.linesize, picture);
        return true;
    }
    // Giving the scaler the negotiated size crops instead of shrinking: a 1921 × 1081 frame for a
    // 1920 × 1080 output loses its last column and row, and the rest keeps its scale.
    const int fromWidth = sameSize ? width_ : frame.width;
    const int fromHeight = sameSize ? height_ : frame.height;
    // sws_getCachedContext returns the old context if the parameters still match, or else frees it
    // and makes a new one. Ownership is therefore released first, as the pointer would otherwise
    // be freed twice.
    scaler_.reset(sws_getCachedContext(scaler_.release(), fromWidth, fromHeight, format, width_,
                                       height_, format_, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler_) return false;
    // Output size and format never change for a packer, so one buffer lasts. It is stored only
    // once fully allocated; after a failure the next call tries again.
    if (!scaled_) {
        FramePtr scaled(av_frame_alloc());
        if (scaled) {
            scaled->format = format_;
            scaled->width = width_;
            scaled->height = height_;
        }
        if (!scaled || av_frame_get_buffer(scaled.get(), 0) < 0) return false;
        scaled_ = std::move(scaled);
    }
    sws_scale(scaler_.get(), frame.data, frame.linesize, 0, fromHeight, scaled_->data,
              scaled_->linesize);
    copy(scaled_->data, scaled_->linesize, picture);
    return true;
}
