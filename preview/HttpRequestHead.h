#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The head of one HTTP/1.x request (its request line and header fields), read from the bytes as
// they arrive. Lines may end in CRLF or in a bare LF, and empty lines before the request line
// are skipped, as HTTP lets a server do. Anything else out of form is Malformed, which the
// server answers with 400; a head that does not end within the size limit is TooLarge (431).
class HttpRequestHead {
public:
    enum class State { Incomplete, Complete, TooLarge, Malformed };

    // Reads the head at the start of bytes; limit counts every byte up to and including the
    // empty line that ends it.
    static HttpRequestHead parse(std::string_view bytes, std::size_t limit);

    State state() const { return state_; }
    const std::string& method() const { return method_; }
    // As sent: percent-encoded, with any query.
    const std::string& target() const { return target_; }
    const std::string& version() const { return version_; }
    // Every field of that name (compared without regard to case), joined with ", " as HTTP
    // allows; nothing when there is none.
    std::optional<std::string> field(std::string_view name) const;
    // How many fields of that name the head has.
    std::size_t fieldCount(std::string_view name) const;

private:
    bool readRequestLine(std::string_view line);
    bool readField(std::string_view line);

    State state_ = State::Incomplete;
    std::string method_;
    std::string target_;
    std::string version_;
    std::vector<std::pair<std::string, std::string>> fields_;
};
