#pragma once

#include <cstdint>
#include <vector>

#include "media/FfmpegPointers.h"
#include "media/MediaType.h"

// Lays decoded pictures out the way the video sink takes them: one negotiated layout and even
// size, rows without gaps, RGB rows bottom-up. A picture already in that layout is copied
// (cropping an odd last column or row); anything else goes through libswscale.
class VideoFramePacker {
public:
    // sourceWidth and sourceHeight are the stream's coded size; width and height the even size
    // that is delivered.
    VideoFramePacker(VideoLayout layout, int32_t width, int32_t height, int32_t sourceWidth,
                     int32_t sourceHeight);

    // Writes the picture in the negotiated layout into picture; false when it cannot be
    // converted.
    bool pack(const AVFrame& frame, std::vector<uint8_t>& picture);

    // The layout offered for a decoder's pixel format; Unknown when it needs converting.
    static VideoLayout nativeLayout(AVPixelFormat format);
    // Bytes of one frame of the layout and size.
    static int64_t frameSize(VideoLayout layout, int32_t width, int32_t height);

private:
    void copy(const uint8_t* const planes[], const int strides[],
              std::vector<uint8_t>& picture) const;

    const VideoLayout layout_;
    const int32_t width_;
    const int32_t height_;
    const int32_t sourceWidth_;
    const int32_t sourceHeight_;
    const AVPixelFormat format_;
    ScalerPtr scaler_;
    FramePtr scaled_;
};
