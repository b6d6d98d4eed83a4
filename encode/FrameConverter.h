#pragma once

#include <cstdint>
#include <vector>

#include "media/MediaType.h"

// Turns decoded frames of one layout and size into planar YUV 4:2:0 whose width and height are
// multiples of 16, in a buffer owned and reused for every frame. The picture sits at the right
// of its margin columns and above its margin rows; margins are always zero.
//
// Output buffer: Y plane (aligned width x aligned height), then U, then V (each half the width
// and half the height).
class FrameConverter {
public:
    FrameConverter(int32_t width, int32_t height, VideoLayout layout);
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    // Converts one frame of size bytes. False, and the buffer left as it was, when the frame is
    // refused: an odd width or height, a layout this converter does not know, a frame shorter
    // than the negotiated size, or an RGB32 buffer that is not a whole number of rows.
    bool convert(const uint8_t* data, int64_t size);

    // Plane pointers and line sizes of the output buffer (Y, U, V; the fourth is empty). The
    // pointers stay valid for the converter's life.
    void describe(uint8_t* planes[4], int linesizes[4]);

    int32_t getAlignedWidth() const { return alignedWidth_; }
    int32_t getAlignedHeight() const { return alignedHeight_; }

private:
    void convertPlanar(const uint8_t* data, bool uFirst);
    void convertPacked(const uint8_t* data, int yOffset, int uOffset, int vOffset);
    void convertAyuv(const uint8_t* data);
    void convertRgb(const uint8_t* data, int64_t size, int bytesPerPixel);
    void clearMargins();
    uint8_t* yRow(int32_t row) { return yPlane_ + alignedWidth_ * row + marginWidth_; }
    uint8_t* uRow(int32_t row) { return uPlane_ + alignedWidth_ / 2 * row + marginWidth_ / 2; }
    uint8_t* vRow(int32_t row) { return vPlane_ + alignedWidth_ / 2 * row + marginWidth_ / 2; }

    int32_t width_;
    int32_t height_;
    VideoLayout layout_;
    int32_t alignedWidth_;
    int32_t alignedHeight_;
    int32_t marginWidth_;
    int32_t marginHeight_;
    std::vector<uint8_t> buffer_;
    uint8_t* yPlane_;
    uint8_t* uPlane_;
    uint8_t* vPlane_;
};
