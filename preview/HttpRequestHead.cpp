/*
 * Splits the head of a request into lines and checks each as it is read: the first non-empty line
 * as the request line, the others as fields, up to an empty line. parse() keeps nothing between
 * calls, so while the state is Incomplete the caller passes all bytes again from the start, with
 * the new ones added.
 */
#include "preview/HttpRequestHead.h"

#include "preview/HttpText.h"

namespace {

// The characters of a method or a field name.
bool isTokenCharacter(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (!isTokenCharacter(c)) return false;
    }
    return true;
}

bool isControl(char c) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters
    // without the cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

}  // namespace

HttpRequestHead HttpRequestHead::parse(std::string_view bytes, std::size_t limit) {
    HttpRequestHead head;
    bool haveRequestLine = false;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = bytes.find('\n', begin);
        // end is an index, so end + 1 counts the bytes through this line: with a limit of 100, a
        // line feed at index 99 still fits and one at 100 does not.
        if (end == std::string_view::npos || end + 1 > limit) {
            head.state_ = bytes.size() >= limit ? State::TooLarge : State::Incomplete;
            return head;
        }
        std::string_view line = bytes.substr(begin, end - begin);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        begin = end + 1;
        if (line.empty()) {
            if (!haveRequestLine) continue;
            head.state_ = State::Complete;
            return head;
        }
        const bool read = haveRequestLine ? head.readField(line) : head.readRequestLine(line);
        if (!read) {
            // Reported at the first bad line, without waiting for the rest of the head.
            head.state_ = State::Malformed;
            return head;
        }
        haveRequestLine = true;
    }
}

bool HttpRequestHead::readRequestLine(std::string_view line) {
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos) return false;
    const std::string_view method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, second - first - 1);
    const std::string_view version = line.substr(second + 1);
    if (!isToken(method) || target.empty()) return false;
    for (const char c : target) {
        if (isControl(c) || c == ' ') return false;
    }
    // Accepts the form "HTTP/1.1", with one digit on each side of the dot. A third space in the
    // line lands in version and fails here.
    if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || version[6] != '.' ||
        version[5] < '0' || version[5] > '9' || version[7] < '0' || version[7] > '9') {
        return false;
    }
    method_ = method;
    target_ = target;
    version_ = version;
    return true;
}

bool HttpRequestHead::readField(std::string_view line) {
    // A line that starts with a blank continues the previous field: a form HTTP no longer
    // allows, and one that lets two readers see different fields.
    const std::size_t colon = line.find(':');
    // A blank is no token character, so this refuses continuation lines and also a blank before
    // the colon, as in "Host : x".
    if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) return false;
    const std::string_view value = HttpText::trimBlanks(line.substr(colon + 1));
    for (const char c : value) {
        if (isControl(c) && c != '\t') return false;
    }
    fields_.emplace_back(line.substr(0, colon), value);
    return true;
}

std::optional<std::string> HttpRequestHead::field(std::string_view name) const {
    std::optional<std::string> joined;
    for (const auto& [fieldName, value] : fields_) {
        if (!HttpText::equalIgnoringCase(fieldName, name)) continue;
        // Values "a" and "b" give "a, b", in the order they were sent.
        joined = joined ? *joined + ", " + value : value;
    }
    return joined;
}

// Lets a caller notice a repeated field, which the joined text of field() does not reveal.
std::size_t HttpRequestHead::fieldCount(std::string_view name) const {
    std::size_t count = 0;
    for (const auto& field : fields_) {
        if (HttpText::equalIgnoringCase(field.first, name)) ++count;
    }
    return count;
}
