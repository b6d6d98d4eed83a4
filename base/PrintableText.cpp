/*
 * Walks the text one UTF-8 sequence at a time, copying a harmless sequence whole and writing each
 * byte of an unsafe or broken one as an escape.
 */
#include "base/PrintableText.h"

#include <cstdint>

#include "base/Utf8.h"

namespace {

// Code points a terminal acts on or that change how the rest of the line reads.
bool isUnsafe(uint32_t codePoint) {
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F) || codePoint == 0x061C ||
           codePoint == 0x200E || codePoint == 0x200F ||
           (codePoint >= 0x2028 && codePoint <= 0x202E) ||
           (codePoint >= 0x2066 && codePoint <= 0x2069);
}

void appendEscaped(std::string& out, unsigned char byte, PrintableText::Style style) {
    static const char kUpper[] = "0123456789ABCDEF";
    static const char kLower[] = "0123456789abcdef";
    if (style == PrintableText::Style::Percent) {
        out += '%';
        out += kUpper[byte >> 4];
        out += kUpper[byte & 0x0F];
    } else {
        out += "\\x";
        out += kLower[byte >> 4];
        out += kLower[byte & 0x0F];
    }
}

}  // namespace

namespace PrintableText {

std::string escaped(std::string_view text, Style style, std::size_t longest) {
    const bool cut = text.size() > longest;
    // The cut comes before decoding, so a character split by the limit no longer decodes and its
    // remaining bytes are escaped: "aé" with longest 2 gives "a\xc3...". The default limit never
    // cuts.
    const std::string shown(text.substr(0, cut ? longest : text.size()));
    std::string out;
    out.reserve(shown.size());
    for (std::size_t at = 0; at < shown.size();) {
        const auto lead = static_cast<unsigned char>(shown[at]);
        uint32_t codePoint = lead;
        // decodeAt returns 0 for ASCII too, so bytes below 0x80 are settled here; otherwise plain
        // letters would count as invalid.
        std::size_t length = lead < 0x80 ? 1 : Utf8::decodeAt(shown, at, codePoint);
        // A byte that starts no valid sequence is escaped on its own.
        const bool valid = length > 0;
        if (!valid) length = 1;
        if (!valid || isUnsafe(codePoint)) {
            // U+2028 is the bytes E2 80 A8, so it becomes \xe2\x80\xa8 or %E2%80%A8.
            for (std::size_t i = 0; i < length; ++i) {
                appendEscaped(out, static_cast<unsigned char>(shown[at + i]), style);
            }
        } else {
            out.append(shown, at, length);
        }
        at += length;
    }
    if (cut) out += "...";
    return out;
}

}  // namespace PrintableText
