/*
 * Reads a PNG's size from its header, then has ffmpeg decode it to RGB and works out the mean and
 * standard deviation of the luma. The size is filled in even when decoding fails and valid stays
 * false.
 */
#include "tests/support/PngProbe.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "tests/support/TempDir.h"
#include "tests/support/TestMedia.h"

PngProbe PngProbe::of(const std::string& path) {
    PngProbe probe;
    const std::string bytes = fileExists(path) ? readFile(path) : std::string();
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return probe;
    // Reads four bytes, highest first: 00 00 01 40 gives 320.
    auto at = [&](std::size_t offset) {
        uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value = value << 8 | static_cast<uint8_t>(bytes[offset + i]);
        return static_cast<int>(value);
    };
    probe.width = at(16);
    probe.height = at(20);
    std::string rgb;
    // Only a complete picture counts: 320x256 must give exactly 245760 bytes.
    if (runCommand(
            "ffmpeg -nostdin -v error -i '" + path + "' -f rawvideo -pix_fmt rgb24 - 2>/dev/null",
            &rgb) != 0 ||
        rgb.size() != static_cast<std::size_t>(probe.width) * probe.height * 3 || rgb.empty()) {
        return probe;
    }
    probe.valid = true;
    double sum = 0.0;
    double squares = 0.0;
    const std::size_t pixels = rgb.size() / 3;
    for (std::size_t i = 0; i < pixels; ++i) {
        const auto* p = reinterpret_cast<const uint8_t*>(rgb.data()) + 3 * i;
        const double luma = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
        sum += luma;
        squares += luma * luma;
    }
    probe.meanLuma = sum / pixels;
    // The spread is the root of the mean square less the squared mean. For a flat picture rounding
    // can push that just below zero, where the root would be NaN.
    probe.lumaSpread = std::sqrt(std::max(0.0, squares / pixels - probe.meanLuma * probe.meanLuma));
    return probe;
}
