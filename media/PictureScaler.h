#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

#include "media/RgbPicture.h"

// Turns a decoded picture into a small RGB one that fits a box, with the shape a viewer sees
// (pixel aspect included), for thumbnails and the window's still of the source.
class PictureScaler {
public:
    struct Size {
        int32_t width = 0;
        int32_t height = 0;
        bool operator==(const Size& o) const { return width == o.width && height == o.height; }
    };

    // The size the picture is shown at within maxWidth × maxHeight: as large as fits, never
    // larger than the picture itself, its shape kept to the nearest pixel. A pixel aspect of
    // 0/0 (unknown) or less counts as square. {0, 0} for a picture or a box without area.
    static Size fit(int32_t width, int32_t height, AVRational pixelAspect, int32_t maxWidth,
                    int32_t maxHeight);

    // One picture given as the planes and strides of an FFmpeg pixel format (strides may be
    // negative); empty when the format cannot be converted.
    static RgbPicture scale(const uint8_t* const planes[], const int strides[],
                            AVPixelFormat format, int32_t width, int32_t height,
                            AVRational pixelAspect, int32_t maxWidth, int32_t maxHeight);
    static RgbPicture scale(const AVFrame& frame, int32_t maxWidth, int32_t maxHeight);
};
