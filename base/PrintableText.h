#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text that came from outside (a request of a client, a property of a downloaded file) made safe
// to put on one line of a terminal or into a reason: nothing in it can move the cursor, change
// colours, end the line or turn the direction of what follows.
namespace PrintableText {

enum class Style {
    Backslash,  // "\x9b", for plain text
    Percent,    // "%9B", for a request target, which is already percent-encoded
};

// Printable characters of valid UTF-8 pass as they are. Every byte of anything else is escaped:
// the C0 controls, DEL, the C1 controls (a lone byte 0x80 to 0x9F as well as their two-byte
// UTF-8 form), the marks that turn or embed the direction of text, the line and paragraph
// separators, and bytes that are not valid UTF-8. Only the first `longest` bytes of text are
// shown; a longer text ends in "...".
std::string escaped(std::string_view text, Style style = Style::Backslash,
                    std::size_t longest = std::string_view::npos);

}  // namespace PrintableText
