/*
 * Converts UTF-8 to Latin-1 text for HTML. fromUtf8 walks the string and has decodeAt check each
 * multi-byte sequence; code points up to 0xFF become one byte, higher ones a decimal character
 * reference. Bytes that are not valid UTF-8 are copied unchanged.
 */
#include "web/Latin1Text.h"

#include <cstdint>

namespace Latin1Text {

namespace {

// Length of the valid UTF-8 sequence at text[pos] and its code point; 0 when it is not one.
size_t decodeAt(const std::string& text, size_t pos, uint32_t& codePoint) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    size_t length;
    uint32_t minimum;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, minimum = 0x80, codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (pos + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (byte(pos + i) & 0x3F);
    }
    // The minimum rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800.
    if (codePoint < minimum || codePoint > 0x10FFFF) return 0;
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
    return length;
}

}  // namespace

std::string fromUtf8(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[pos]);
        uint32_t codePoint = 0;
        // Length 0 stands for ASCII as well as for an invalid byte, and both are copied as they
        // are. C3 A9 becomes the single byte E9, and E2 82 AC gives 0x20AC, written as "&#8364;".
        const size_t length = lead < 0x80 ? 0 : decodeAt(utf8, pos, codePoint);
        if (length == 0) {
            out += utf8[pos++];
        } else if (codePoint <= 0xFF) {
            out += static_cast<char>(codePoint);
            pos += length;
        } else {
            out += "&#" + std::to_string(codePoint) + ";";
            pos += length;
        }
    }
    return out;
}

}  // namespace Latin1Text
