// Request heads as clients send them, whole, in pieces, too long or out of form.
#include <gtest/gtest.h>

#include <string>

#include "preview/HttpRequestHead.h"

namespace {

using State = HttpRequestHead::State;

// Each row is parsed from its bytes alone, with no state kept from an earlier piece, so "in
// pieces" here means a head cut off at some point.
TEST(HttpRequestHead, TellsCompleteFromIncompleteTooLargeAndMalformed) {
    struct Case {
        const char* name;
        // A std::string and not a C string, because one row carries a NUL byte inside its target.
        std::string bytes;
        // The most bytes a head may take, its end included: the request passes at exactly its own
        // size and is too large at one less. 64 bytes without an end are already too large at a
        // limit of 64, as no further byte could complete them within it. Leading empty lines count
        // too.
        std::size_t limit;
        State state;
    };
    // Shared by several rows, so that they differ only in the limit or in what follows the head.
    const std::string request = "GET /t/clip.acf HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const Case cases[] = {
        {"CRLF line ends", request, 1024, State::Complete},
        {"bare LF line ends", "GET /a HTTP/1.1\nHost: x\n\n", 1024, State::Complete},
        {"mixed line ends", "GET /a HTTP/1.1\r\nHost: x\n\r\n", 1024, State::Complete},
        {"empty lines before the request line", "\r\n\nGET /a HTTP/1.0\r\n\r\n", 1024,
         State::Complete},
        {"no fields", "GET /a HTTP/1.0\r\n\r\n", 1024, State::Complete},
        {"bytes after the head", request + "more", 1024, State::Complete},
        {"exactly the limit", request, request.size(), State::Complete},
        {"nothing yet", "", 1024, State::Incomplete},
        {"half a request line", "GET /t/cl", 1024, State::Incomplete},
        {"no empty line yet", "GET /a HTTP/1.1\r\nHost: x\r\n", 1024, State::Incomplete},
        {"last CR without its LF", "GET /a HTTP/1.1\r\nHost: x\r\n\r", 1024, State::Incomplete},
        {"one byte over the limit", request, request.size() - 1, State::TooLarge},
        {"a request line that never ends", std::string(64, 'G'), 64, State::TooLarge},
        {"endless empty lines", std::string(64, '\n'), 64, State::TooLarge},
        {"no version", "GET /a\r\n\r\n", 1024, State::Malformed},
        {"two blanks in the request line", "GET  /a HTTP/1.1\r\n\r\n", 1024, State::Malformed},
        {"a method that is no token", "G(T /a HTTP/1.1\r\n\r\n", 1024, State::Malformed},
        {"a version out of form", "GET /a HTTP/11\r\n\r\n", 1024, State::Malformed},
        {"a control byte in the target", std::string("GET /a\0b HTTP/1.1\r\n\r\n", 22), 1024,
         State::Malformed},
        {"a bare CR in the request line", "GET /a HTTP/1.1\rHost: x\r\n\r\n", 1024,
         State::Malformed},
        {"a blank before the colon", "GET /a HTTP/1.1\r\nHost : x\r\n\r\n", 1024, State::Malformed},
        {"a field without a colon", "GET /a HTTP/1.1\r\nHost\r\n\r\n", 1024, State::Malformed},
        {"a folded field", "GET /a HTTP/1.1\r\nRange: bytes=0-1\r\n ,2-3\r\n\r\n", 1024,
         State::Malformed},
        {"a control byte in a value", "GET /a HTTP/1.1\r\nRange: by\x01tes\r\n\r\n", 1024,
         State::Malformed},
        // Out of form is known as soon as the line is: no need to wait for the rest.
        {"garbage before the end", "\x16\x03\x01 hello\r\n", 1024, State::Malformed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HttpRequestHead::parse(c.bytes, c.limit).state(), c.state) << c.name;
    }
}

TEST(HttpRequestHead, GivesTheRequestLineAndTheFields) {
    // The two range fields differ in case and in the blanks around their values. Names match in
    // any case and outer blanks are dropped, so "  bytes=0-1 " counts as "bytes=0-1" before the
    // values are joined with a comma and a blank.
    const auto head = HttpRequestHead::parse(
        "HEAD /t/my%20clip.acf?x=1 HTTP/1.0\r\nrange:  bytes=0-1 \r\nHost: h\r\n"
        "RANGE: bytes=4-5\r\nX-Empty:\r\n\r\n",
        1024);
    // The values below mean something only for a complete head, so the test stops here otherwise.
    ASSERT_EQ(head.state(), State::Complete);
    EXPECT_EQ(head.method(), "HEAD");
    // The target comes back as sent: %20 is not decoded and the query stays attached, which leaves
    // both to the caller.
    EXPECT_EQ(head.target(), "/t/my%20clip.acf?x=1");
    EXPECT_EQ(head.version(), "HTTP/1.0");
    // Fields of one name are joined, as if sent as one list.
    EXPECT_EQ(head.field("Range"), "bytes=0-1, bytes=4-5");
    EXPECT_EQ(head.field("host"), "h");
    // A field sent without a value gives an empty string, while one that was not sent gives
    // nullopt, so callers can tell the two apart.
    EXPECT_EQ(head.field("X-Empty"), "");
    EXPECT_EQ(head.field("Accept"), std::nullopt);
    // Counted apart, for the fields that may come only once.
    EXPECT_EQ(head.fieldCount("range"), 2u);
    EXPECT_EQ(head.fieldCount("Host"), 1u);
    EXPECT_EQ(head.fieldCount("Accept"), 0u);
}

}  // namespace
