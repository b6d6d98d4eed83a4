// Text from a client or a downloaded file, as it is shown: whatever the bytes, nothing reaches the
// terminal that acts on it, and what is plain text stays as it was.
#include <gtest/gtest.h>

#include <string>

#include "base/PrintableText.h"

namespace {

using PrintableText::Style;

TEST(PrintableText, EscapesEveryByteATerminalWouldActOn) {
    struct Case {
        const char* name;
        std::string text;
        std::string backslash;
        std::string percent;
    };
    const Case cases[] = {
        {"plain text", "/clip-player.html?x=1", "/clip-player.html?x=1", "/clip-player.html?x=1"},
        {"letters of other scripts", "caf\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x8e\xac",
         "caf\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x8e\xac", "caf\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x8e\xac"},
        {"an escape sequence", "\x1b[2J", "\\x1b[2J", "%1B[2J"},
        {"a line end and a tab", "a\nb\tc\r", "a\\x0ab\\x09c\\x0d", "a%0Ab%09c%0D"},
        {"DEL", "\x7f", "\\x7f", "%7F"},
        // C1: CSI as one byte (Latin-1) and as its UTF-8 form; NEL and APC.
        {"a lone C1 byte",
         "/\x9b"
         "2J",
         "/\\x9b2J", "/%9B2J"},
        {"C1 in UTF-8",
         "/\xc2\x9b"
         "2J",
         "/\\xc2\\x9b2J", "/%C2%9B2J"},
        {"C1 at both ends", "\xc2\x85\xc2\x9f", "\\xc2\\x85\\xc2\\x9f", "%C2%85%C2%9F"},
        {"the first character after C1", "\xc2\xa0", "\xc2\xa0", "\xc2\xa0"},
        {"a mark that turns the text",
         "a\xe2\x80\xae"
         "b",
         "a\\xe2\\x80\\xaeb", "a%E2%80%AEb"},
        {"an isolate", "\xe2\x81\xa6", "\\xe2\\x81\\xa6", "%E2%81%A6"},
        {"the line separator", "\xe2\x80\xa8", "\\xe2\\x80\\xa8", "%E2%80%A8"},
        {"a sequence cut short", "a\xe2\x80", "a\\xe2\\x80", "a%E2%80"},
        {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf", "%C0%AF"},
        {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", "%ED%A0%80"},
        {"beyond the last code point", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "%F4%90%80%80"},
        {"a NUL", std::string("a\0b", 3), "a\\x00b", "a%00b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PrintableText::escaped(c.text), c.backslash) << c.name;
        EXPECT_EQ(PrintableText::escaped(c.text, Style::Percent), c.percent) << c.name;
    }
}

TEST(PrintableText, CutsALongTextAndSaysSo) {
    EXPECT_EQ(PrintableText::escaped("abcdef", Style::Backslash, 4), "abcd...");
    EXPECT_EQ(PrintableText::escaped("abcd", Style::Backslash, 4), "abcd");
    // A character cut in two is escaped, never shown half.
    EXPECT_EQ(PrintableText::escaped("ab\xc3\xa9", Style::Backslash, 3), "ab\\xc3...");
}

}  // namespace
