/*
 * Shrinks a decoded picture into a box and converts it to packed RGB in one pass of libswscale.
 * The frame overload unpacks the frame for the plane overload, which asks fit() for the target
 * size. Whatever cannot be converted comes back as an empty picture.
 */
#include "media/PictureScaler.h"

#include <algorithm>
#include <cmath>

#include "media/FfmpegPointers.h"

PictureScaler::Size PictureScaler::fit(int32_t width, int32_t height, AVRational pixelAspect,
                                       int32_t maxWidth, int32_t maxHeight) {
    if (width <= 0 || height <= 0 || maxWidth <= 0 || maxHeight <= 0) return {};
    // An unknown aspect of 0/0 would make the division meaningless, so it counts as 1.
    const double aspect = pixelAspect.num > 0 && pixelAspect.den > 0 ? av_q2d(pixelAspect) : 1.0;
    // Non-square pixels widen or narrow the picture; the stored rows stay what they are.
    const double shownWidth = width * aspect;
    const double shownHeight = height;
    // The 1.0 forbids enlarging. For example, 720 × 576 with pixels of 16:15 is shown as 768 ×
    // 576; in a box of 320 × 320 the factors are 0.417 and 0.556, the smaller wins, and the result
    // is 320 × 240.
    const double factor = std::min({1.0, maxWidth / shownWidth, maxHeight / shownHeight});
    // A very flat picture keeps at least one row: 1000 × 2 in 100 × 100 gives a height of 0.2,
    // which rounds to 0 and is raised to 1.
    auto side = [](double length, int32_t most) {
        return std::clamp(static_cast<int32_t>(std::lround(length)), 1, most);
    };
    return {side(shownWidth * factor, maxWidth), side(shownHeight * factor, maxHeight)};
}

RgbPicture PictureScaler::scale(const uint8_t* const planes[], const int strides[],
                                AVPixelFormat format, int32_t width, int32_t height,
                                AVRational pixelAspect, int32_t maxWidth, int32_t maxHeight) {
    const Size size = fit(width, height, pixelAspect, maxWidth, maxHeight);
    // The library asserts on a format it does not know rather than failing.
    if (size.width == 0 || sws_isSupportedInput(format) <= 0) return {};
    // The source keeps its stored size; the pixel aspect is worked in by the unequal scaling of
    // the two sides.
    ScalerPtr scaler(sws_getContext(width, height, format, size.width, size.height,
                                    AV_PIX_FMT_RGB24, SWS_AREA, nullptr, nullptr, nullptr));
    if (!scaler) return {};
    RgbPicture picture;
    picture.width = size.width;
    picture.height = size.height;
    picture.pixels.resize(static_cast<std::size_t>(size.width) * size.height * 3);
    // The library takes four planes and strides, though packed RGB fills only the first.
    uint8_t* const target[] = {picture.pixels.data(), nullptr, nullptr, nullptr};
    const int targetStrides[] = {size.width * 3, 0, 0, 0};
    if (sws_scale(scaler.get(), planes, strides, 0, height, target, targetStrides) != size.height) {
        return {};
    }
    return picture;
}

RgbPicture PictureScaler::scale(const AVFrame& frame, int32_t maxWidth, int32_t maxHeight) {
    const int strides[] = {frame.linesize[0], frame.linesize[1], frame.linesize[2],
                           frame.linesize[3]};
    return scale(frame.data, strides, static_cast<AVPixelFormat>(frame.format), frame.width,
                 frame.height, frame.sample_aspect_ratio, maxWidth, maxHeight);
}
