/*
 * Turns a Range field and a file size into the bytes to send. choose() narrows the field step by
 * step: unit, single list element, then the two sides of the dash. Whatever does not fit falls
 * back to the whole file.
 */
#include "preview/ByteRange.h"

#include <limits>
#include <string_view>

#include "preview/HttpText.h"

namespace {

constexpr int64_t kHuge = std::numeric_limits<int64_t>::max();

using HttpText::trimBlanks;

// Decimal digits only; a number too large for 64 bits counts as the largest, which is past the
// end of any file (a client may not know how large a file is).
std::optional<int64_t> position(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    int64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Tests before multiplying, since signed overflow is undefined. Once at kHuge, the value
        // stays there for all further digits.
        value = value > (kHuge - digit) / 10 ? kHuge : value * 10 + digit;
    }
    return value;
}

}  // namespace

ByteRange ByteRange::choose(const std::optional<std::string>& rangeField, int64_t size) {
    ByteRange whole;
    whole.last = size - 1;
    if (!rangeField || size <= 0) return whole;
    const std::string_view field = trimBlanks(*rangeField);
    const std::size_t equals = field.find('=');
    if (equals == std::string_view::npos) return whole;
    const std::string_view unit = trimBlanks(field.substr(0, equals));
    if (!HttpText::equalIgnoringCase(unit, "bytes")) return whole;
    // Empty list elements are allowed; more than one range is not taken up.
    std::string_view spec;
    int ranges = 0;
    std::string_view rest = field.substr(equals + 1);
    for (;;) {
        const std::size_t comma = rest.find(',');
        const std::string_view element = trimBlanks(rest.substr(0, comma));
        if (!element.empty()) {
            // Given "bytes=,0-99," the empty elements are passed over and one range, "0-99",
            // remains.
            spec = element;
            ++ranges;
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    if (ranges != 1) return whole;
    const std::size_t dash = spec.find('-');
    if (dash == std::string_view::npos) return whole;
    const std::string_view from = spec.substr(0, dash);
    const std::string_view to = spec.substr(dash + 1);

    ByteRange part;
    part.answer = Answer::Part;
    if (from.empty()) {
        const auto suffix = position(to);
        if (!suffix) return whole;
        if (*suffix == 0) return ByteRange{Answer::Unsatisfiable, 0, -1};
        // For "-500", a file of 2000 bytes gives 1500 to 1999, and one of 300 bytes gives 0 to
        // 299.
        part.first = *suffix >= size ? 0 : size - *suffix;
        part.last = size - 1;
        return part;
    }
    const auto first = position(from);
    const auto last = to.empty() ? std::optional<int64_t>(kHuge) : position(to);
    // Checked before the size, so "9-5" on a file of 3 bytes is ignored, not unsatisfiable. An
    // open end such as "100-" counts as kHuge and is cut to the last byte below.
    if (!first || !last || *last < *first) return whole;
    if (*first >= size) return ByteRange{Answer::Unsatisfiable, 0, -1};
    part.first = *first;
    part.last = *last >= size ? size - 1 : *last;
    return part;
}
