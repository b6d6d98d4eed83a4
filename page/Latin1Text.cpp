/*
 * Converts in one left-to-right pass that consumes at least one byte per step, so it ends on
 * malformed input too.
 */
#include "page/Latin1Text.h"

#include <cstdint>

#include "base/Utf8.h"

namespace Latin1Text {

std::string fromUtf8(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[pos]);
        uint32_t codePoint = 0;
        // ASCII skips the decoder and shares the copy branch with invalid bytes. C3 A9 becomes the
        // single byte E9.
        const size_t length = lead < 0x80 ? 0 : Utf8::decodeAt(utf8, pos, codePoint);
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
