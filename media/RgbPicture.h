#pragma once

#include <cstdint>
#include <vector>

// A still picture as 8-bit red, green and blue triples, row after row without gaps; what the
// window shows and what a thumbnail file stores. Empty when there is no picture.
struct RgbPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // width * height * 3 bytes

    bool empty() const { return width <= 0 || height <= 0 || pixels.empty(); }
};
