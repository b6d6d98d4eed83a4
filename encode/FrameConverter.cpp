#include "encode/FrameConverter.h"

#include <algorithm>
#include <cstring>

namespace {

int32_t alignTo16(int32_t value) {
    return (value + 15) & ~15;
}

uint8_t clampToByte(int32_t value) {
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// Full-range luma; the chroma divisors are 0.701 x 219 and 0.886 x 219 in 16.16 fixed point.
// Every product stays below 2^31, so the arithmetic is plain 32-bit like the reference tables.
struct Yuv {
    uint8_t y, u, v;
};

Yuv rgbToYuv(int32_t r, int32_t g, int32_t b) {
    const int32_t y16 = 19596 * r + 38470 * g + 7472 * b;
    Yuv out;
    out.y = clampToByte(y16 >> 16);
    out.v = clampToByte(128 + (r * 65536 - y16) * 112 / 10061022);
    out.u = clampToByte(128 + (b * 65536 - y16) * 112 / 12716213);
    return out;
}

// Bytes of one whole frame in the given layout, or -1 for a layout that is not converted.
int64_t frameBytes(VideoLayout layout, int64_t width, int64_t height) {
    switch (layout) {
        case VideoLayout::YV12:
        case VideoLayout::IYUV:
            return width * height + 2 * (width / 2) * (height / 2);
        case VideoLayout::YUY2:
        case VideoLayout::UYVY:
        case VideoLayout::YVYU:
            return width * height * 2;
        case VideoLayout::AYUV:
        case VideoLayout::RGB32:
            return width * height * 4;
        case VideoLayout::RGB24:
            return width * height * 3;
        default:
            return -1;
    }
}

}  // namespace

FrameConverter::FrameConverter(int32_t width, int32_t height, VideoLayout layout)
    : width_(width),
      height_(height),
      layout_(layout),
      alignedWidth_(std::max(0, alignTo16(width))),
      alignedHeight_(std::max(0, alignTo16(height))),
      marginWidth_(alignedWidth_ - width),
      marginHeight_(alignedHeight_ - height),
      // Zero-initialised, so the margins are zero before the first frame as well.
      buffer_(static_cast<std::size_t>(alignedWidth_) * alignedHeight_ * 3 / 2) {
    yPlane_ = buffer_.data();
    uPlane_ = yPlane_ + static_cast<std::size_t>(alignedWidth_) * alignedHeight_;
    vPlane_ = uPlane_ + static_cast<std::size_t>(alignedWidth_ / 2) * (alignedHeight_ / 2);
}

void FrameConverter::describe(uint8_t* planes[4], int linesizes[4]) {
    planes[0] = yPlane_;
    planes[1] = uPlane_;
    planes[2] = vPlane_;
    planes[3] = nullptr;
    linesizes[0] = alignedWidth_;
    linesizes[1] = alignedWidth_ / 2;
    linesizes[2] = alignedWidth_ / 2;
    linesizes[3] = 0;
}

bool FrameConverter::convert(const uint8_t* data, int64_t size) {
    // The decoding layer delivers even sizes; an odd one would leave a chroma column or row
    // half-covered, so no layout accepts it.
    if (width_ <= 0 || height_ <= 0 || width_ % 2 != 0 || height_ % 2 != 0) return false;
    const int64_t needed = frameBytes(layout_, width_, height_);
    if (needed < 0 || data == nullptr || size < needed) return false;
    if (layout_ == VideoLayout::RGB32 && size % (4 * int64_t{width_}) != 0) return false;

    switch (layout_) {
        case VideoLayout::YV12:
            convertPlanar(data, false);
            break;
        case VideoLayout::IYUV:
            convertPlanar(data, true);
            break;
        case VideoLayout::YUY2:
            convertPacked(data, 0, 1, 3);
            break;
        case VideoLayout::UYVY:
            convertPacked(data, 1, 0, 2);
            break;
        case VideoLayout::YVYU:
            convertPacked(data, 0, 3, 1);
            break;
        case VideoLayout::AYUV:
            convertAyuv(data);
            break;
        case VideoLayout::RGB32:
            convertRgb(data, size, 4);
            break;
        case VideoLayout::RGB24:
            convertRgb(data, size, 3);
            break;
        default:
            return false;
    }
    clearMargins();
    return true;
}

// Margins are rewritten on every frame: the sink's later steps may work on this buffer in place.
void FrameConverter::clearMargins() {
    const int32_t chromaWidth = alignedWidth_ / 2;
    for (int32_t row = 0; row < height_; ++row) {
        std::memset(yPlane_ + alignedWidth_ * row, 0, marginWidth_);
    }
    for (int32_t row = 0; row < height_ / 2; ++row) {
        std::memset(uPlane_ + chromaWidth * row, 0, marginWidth_ / 2);
        std::memset(vPlane_ + chromaWidth * row, 0, marginWidth_ / 2);
    }
    std::memset(yPlane_ + static_cast<std::size_t>(alignedWidth_) * height_, 0,
                static_cast<std::size_t>(alignedWidth_) * marginHeight_);
    const std::size_t chromaTail = static_cast<std::size_t>(chromaWidth) * (marginHeight_ / 2);
    std::memset(uPlane_ + static_cast<std::size_t>(chromaWidth) * (height_ / 2), 0, chromaTail);
    std::memset(vPlane_ + static_cast<std::size_t>(chromaWidth) * (height_ / 2), 0, chromaTail);
}

void FrameConverter::convertPlanar(const uint8_t* data, bool uFirst) {
    const int32_t chromaWidth = width_ / 2;
    const int32_t chromaHeight = height_ / 2;
    for (int32_t row = 0; row < height_; ++row) {
        std::memcpy(yRow(row), data + static_cast<std::size_t>(width_) * row, width_);
    }
    const uint8_t* first = data + static_cast<std::size_t>(width_) * height_;
    const uint8_t* second = first + static_cast<std::size_t>(chromaWidth) * chromaHeight;
    const uint8_t* uSource = uFirst ? first : second;
    const uint8_t* vSource = uFirst ? second : first;
    for (int32_t row = 0; row < chromaHeight; ++row) {
        const std::size_t offset = static_cast<std::size_t>(chromaWidth) * row;
        std::memcpy(uRow(row), uSource + offset, chromaWidth);
        std::memcpy(vRow(row), vSource + offset, chromaWidth);
    }
}

// Each group of four bytes carries two luma samples and one U and V shared by them. Chroma is
// taken from the upper row of each pair only: 4:2:2 becomes 4:2:0 without vertical averaging.
void FrameConverter::convertPacked(const uint8_t* data, int yOffset, int uOffset, int vOffset) {
    const std::size_t rowBytes = static_cast<std::size_t>(width_) * 2;
    for (int32_t pair = 0; pair < height_ / 2; ++pair) {
        const uint8_t* upper = data + rowBytes * (2 * pair);
        const uint8_t* lower = upper + rowBytes;
        uint8_t* yUpper = yRow(2 * pair);
        uint8_t* yLower = yRow(2 * pair + 1);
        uint8_t* u = uRow(pair);
        uint8_t* v = vRow(pair);
        for (int32_t group = 0; group < width_ / 2; ++group) {
            const uint8_t* a = upper + 4 * group;
            const uint8_t* b = lower + 4 * group;
            yUpper[2 * group] = a[yOffset];
            yUpper[2 * group + 1] = a[yOffset + 2];
            yLower[2 * group] = b[yOffset];
            yLower[2 * group + 1] = b[yOffset + 2];
            u[group] = a[uOffset];
            v[group] = a[vOffset];
        }
    }
}

void FrameConverter::convertAyuv(const uint8_t* data) {
    const std::size_t rowBytes = static_cast<std::size_t>(width_) * 4;
    for (int32_t pair = 0; pair < height_ / 2; ++pair) {
        const uint8_t* upper = data + rowBytes * (2 * pair);
        const uint8_t* lower = upper + rowBytes;
        uint8_t* yUpper = yRow(2 * pair);
        uint8_t* yLower = yRow(2 * pair + 1);
        uint8_t* u = uRow(pair);
        uint8_t* v = vRow(pair);
        for (int32_t column = 0; column < width_; column += 2) {
            // Pixel bytes are V, U, Y, A.
            const uint8_t* p00 = upper + 4 * column;
            const uint8_t* p01 = p00 + 4;
            const uint8_t* p10 = lower + 4 * column;
            const uint8_t* p11 = p10 + 4;
            yUpper[column] = p00[2];
            yUpper[column + 1] = p01[2];
            yLower[column] = p10[2];
            yLower[column + 1] = p11[2];
            u[column / 2] = static_cast<uint8_t>((p00[1] + p01[1] + p10[1] + p11[1]) >> 2);
            v[column / 2] = static_cast<uint8_t>((p00[0] + p01[0] + p10[0] + p11[0]) >> 2);
        }
    }
}

// Rows are stored bottom-up and counted from the end of the buffer: the buffer's last row is the
// picture's top row. Each 2 x 2 block is converted pixel by pixel and its chroma averaged, which
// gives the same values as going through an intermediate AYUV frame.
void FrameConverter::convertRgb(const uint8_t* data, int64_t size, int bytesPerPixel) {
    const int64_t rowBytes = int64_t{width_} * bytesPerPixel;
    auto sourceRow = [&](int32_t pictureRow) { return data + size - rowBytes * (pictureRow + 1); };
    for (int32_t pair = 0; pair < height_ / 2; ++pair) {
        const uint8_t* upper = sourceRow(2 * pair);
        const uint8_t* lower = sourceRow(2 * pair + 1);
        uint8_t* yUpper = yRow(2 * pair);
        uint8_t* yLower = yRow(2 * pair + 1);
        uint8_t* u = uRow(pair);
        uint8_t* v = vRow(pair);
        for (int32_t column = 0; column < width_; column += 2) {
            int32_t uSum = 0;
            int32_t vSum = 0;
            for (int dy = 0; dy < 2; ++dy) {
                const uint8_t* row = dy == 0 ? upper : lower;
                uint8_t* luma = dy == 0 ? yUpper : yLower;
                for (int dx = 0; dx < 2; ++dx) {
                    const uint8_t* pixel = row + (column + dx) * bytesPerPixel;  // B, G, R
                    const Yuv yuv = rgbToYuv(pixel[2], pixel[1], pixel[0]);
                    luma[column + dx] = yuv.y;
                    uSum += yuv.u;
                    vSum += yuv.v;
                }
            }
            u[column / 2] = static_cast<uint8_t>(uSum >> 2);
            v[column / 2] = static_cast<uint8_t>(vSum >> 2);
        }
    }
}
