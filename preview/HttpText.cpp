/*
 * Stateless checks and trimming on views of the caller's text, with no copy made.
 */
#include "preview/HttpText.h"

#include <strings.h>

namespace HttpText {

std::string_view trimBlanks(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    // Sizes go first: strncasecmp is bounded by a's size alone, and b may be shorter.
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool isHostValue(std::string_view value) {
    for (const char c : value) {
        const bool letterOrDigit =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // Characters are judged singly, not their order: "[::1]:80" passes, "a/b" fails at the
        // slash.
        if (!letterOrDigit &&
            std::string_view("-._~%!$&'()*+,;=:[]").find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

}  // namespace HttpText
