// The loopback server behind "Show video", through real connections: Range answers, the page's
// files and nothing else, only under its secret, and requests out of form.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "preview/LoopbackFileServer.h"
#include "tests/support/HttpExchange.h"
#include "tests/support/PageFolder.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kVideo[] = "0123456789abcdefghij";

class LoopbackFileServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const Expected<void> started = server.start();
        ASSERT_TRUE(started) << started.reason();
    }

    // A request for a target under the server's secret.
    HttpAnswer ask(const std::string& target, const std::string& method = "GET",
                   const std::string& fields = "") {
        return raw(method + " /" + server.token() + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                   fields + "\r\n");
    }
    HttpAnswer raw(const std::string& request) { return httpExchange(server.port(), request); }

    std::vector<LoopbackFileServer::Outcome> outcomes() {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }

    PageFolder folder{kVideo};
    std::mutex mutex;
    std::vector<LoopbackFileServer::Outcome> seen;
    LoopbackFileServer server{folder.video(), LoopbackFileServer::Limits(),
                              [this](const LoopbackFileServer::Outcome& outcome) {
                                  std::lock_guard<std::mutex> lock(mutex);
                                  seen.push_back(outcome);
                              }};
};

TEST_F(LoopbackFileServerTest, AnswersRangesOfThePageFiles) {
    struct Case {
        std::string method;
        std::string range;
        int status;
        std::string contentRange;
        std::string length;
        std::string body;
    };
    const Case cases[] = {
        {"GET", "", 200, "", "20", kVideo},
        {"GET", "bytes=0-3", 206, "bytes 0-3/20", "4", "0123"},
        {"GET", "bytes=5-", 206, "bytes 5-19/20", "15", "56789abcdefghij"},
        {"GET", "bytes=-4", 206, "bytes 16-19/20", "4", "ghij"},
        {"GET", "bytes=18-99", 206, "bytes 18-19/20", "2", "ij"},
        {"GET", "bytes=20-30", 416, "bytes */20", "0", ""},
        {"GET", "bytes=5-3", 200, "", "20", kVideo},      // invalid: ignored
        {"GET", "bytes=0-1,4-5", 200, "", "20", kVideo},  // several: the whole file
        {"HEAD", "bytes=0-3", 200, "", "20", ""},         // ranges are for GET alone
        {"HEAD", "", 200, "", "20", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.range);
        const HttpAnswer answer =
            ask("/clip.acf", c.method, c.range.empty() ? "" : "Range: " + c.range + "\r\n");
        EXPECT_EQ(answer.status, c.status) << answer.head;
        EXPECT_EQ(answer.field("Content-Range").value_or(""), c.contentRange);
        EXPECT_EQ(answer.field("Content-Length"), c.length);
        EXPECT_EQ(answer.body, c.body);
        EXPECT_TRUE(answer.closed);
        if (c.status < 300) {
            EXPECT_EQ(answer.field("Accept-Ranges"), "bytes");
        }
    }
}

TEST_F(LoopbackFileServerTest, GivesEachKindOfFileItsTypeAndCaching) {
    struct Case {
        std::string path;
        std::string type;
        std::string cache;
    };
    const Case cases[] = {
        {"clip-player.html", "text/html; charset=utf-8", "no-store"},
        {"clip.acf", "application/x-ardentcast", "no-store"},
        {"ardentcast-player/ardentcast-player.js", "text/javascript", "private, max-age=86400"},
        {"ardentcast-player/ogv-decoder-video-theora-wasm.wasm", "application/wasm",
         "private, max-age=86400"},
        {"ardentcast-player/ardentcast-player.css", "text/css", "private, max-age=86400"},
    };
    for (const Case& c : cases) {
        const HttpAnswer answer = httpRequest(server.addressOf(c.path));
        EXPECT_EQ(answer.status, 200) << c.path;
        EXPECT_EQ(answer.field("Content-Type"), c.type) << c.path;
        EXPECT_EQ(answer.field("Cache-Control"), c.cache) << c.path;
    }
    EXPECT_EQ(server.pageAddress(), "http://127.0.0.1:" + std::to_string(server.port()) + "/" +
                                        server.token() + "/clip-player.html");
    EXPECT_EQ(server.addressOf("ardentcast-player/a b.js"),
              "http://127.0.0.1:" + std::to_string(server.port()) + "/" + server.token() +
                  "/ardentcast-player/a%20b.js");
}

TEST_F(LoopbackFileServerTest, ServesOnlyThePageAndOnlyUnderTheSecret) {
    const std::string token = server.token();
    std::string wrongFirst = token;
    wrongFirst[0] = wrongFirst[0] == 'a' ? 'b' : 'a';
    std::string wrongLast = token;
    wrongLast.back() = wrongLast.back() == 'a' ? 'b' : 'a';
    std::string upper = token;
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    struct Case {
        std::string target;  // the whole target, secret included where it is meant to be
        int status;
    };
    std::vector<Case> cases = {
        {"/clip.acf", 404},
        {"/" + wrongFirst + "/clip.acf", 404},
        {"/" + wrongLast + "/clip.acf", 404},
        {"/" + upper + "/clip.acf", upper == token ? 200 : 404},
        {"/" + token + "x/clip.acf", 404},
        {"/" + token, 404},
        {"/" + token + "/", 404},
        {"/" + token + "/../secret.txt", 404},
        {"/" + token + "/%2e%2e/secret.txt", 404},
        {"/" + token + "/ardentcast-player/../../secret.txt", 404},
        {"/" + token + "/clip.acf%00.txt", 404},
        {"/" + token + "/clip%zz", 404},
        {"/" + token + "/clip%2Eacf?v=2#top", 200},
        {"http://127.0.0.1/" + token + "/clip.acf", 200},  // the absolute form
        {"*", 404},
    };
    for (const char* const* name = PageFolder::kOtherFiles; *name; ++name) {
        cases.push_back({"/" + token + "/" + *name, 404});
    }
    for (const Case& c : cases) {
        const HttpAnswer answer = raw("GET " + c.target + " HTTP/1.1\r\nHost: h\r\n\r\n");
        EXPECT_EQ(answer.status, c.status) << c.target;
        if (c.status == 404) {
            EXPECT_EQ(answer.body, "") << c.target;
        }
    }
    EXPECT_EQ(readFile(folder.video()), kVideo);
}

TEST_F(LoopbackFileServerTest, AnswersRequestsOutOfFormAndReportsEveryAnswer) {
    const std::string token = server.token();
    struct Case {
        const char* name;
        std::string request;
        int status;
    };
    const Case cases[] = {
        {"lines ending in LF alone", "GET /" + token + "/clip.acf HTTP/1.1\nHost: h\n\n", 200},
        {"HTTP/1.0", "GET /" + token + "/clip.acf HTTP/1.0\r\n\r\n", 200},
        {"no version", "GET /" + token + "/clip.acf\r\n\r\n", 400},
        {"garbage", "\x16\x03\x01\x02\x01\x01\xfc\x03\x03\r\n\r\n", 400},
        {"a blank before a colon", "GET /" + token + "/clip.acf HTTP/1.1\r\nHost : h\r\n\r\n", 400},
        {"another version", "GET /" + token + "/clip.acf HTTP/2.0\r\n\r\n", 505},
        {"a head over the limit",
         "GET /" + token + "/clip.acf HTTP/1.1\r\nX-Big: " + std::string(40000, 'x') + "\r\n\r\n",
         431},
        {"PUT", "PUT /" + token + "/clip.acf HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n",
         405},
        {"DELETE", "DELETE /" + token + "/clip.acf HTTP/1.1\r\nHost: h\r\n\r\n", 405},
        {"DELETE without the secret", "DELETE /clip.acf HTTP/1.1\r\nHost: h\r\n\r\n", 404},
        {"a broken escape", "GET /" + token + "/clip%zz.acf HTTP/1.1\r\nHost: h\r\n\r\n", 404},
        // RFC 9112, 3.2: Host once on HTTP/1.1, never twice, and a host's characters only.
        {"HTTP/1.1 without Host", "GET /" + token + "/clip.acf HTTP/1.1\r\n\r\n", 400},
        {"two Host fields",
         "GET /" + token + "/clip.acf HTTP/1.1\r\nHost: 127.0.0.1\r\nhost: example.org\r\n\r\n",
         400},
        {"two Host fields on HTTP/1.0",
         "GET /" + token + "/clip.acf HTTP/1.0\r\nHost: a\r\nHost: b\r\n\r\n", 400},
        {"a Host that is no host", "GET /" + token + "/clip.acf HTTP/1.1\r\nHost: a b/c\r\n\r\n",
         400},
        {"a Host with a port", "GET /" + token + "/clip.acf HTTP/1.1\r\nHost: 127.0.0.1:80\r\n\r\n",
         200},
        {"an IPv6 Host", "GET /" + token + "/clip.acf HTTP/1.1\r\nHost: [::1]:8080\r\n\r\n", 200},
        {"an empty Host", "GET /" + token + "/clip.acf HTTP/1.1\r\nHost:\r\n\r\n", 200},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const auto started = Clock::now();
        const HttpAnswer answer = raw(c.request);
        EXPECT_EQ(answer.status, c.status) << c.name << "\n" << answer.head;
        EXPECT_TRUE(answer.closed) << c.name;
        EXPECT_LT(Clock::now() - started, 5s) << c.name;
        // The server reports an answer once its connection is done with, which may be after the
        // client has read it to the end: the reports stay in the order of the cases.
        EXPECT_TRUE(WAIT_UNTIL(outcomes().size() == i + 1)) << c.name << " was not reported";
    }
    EXPECT_EQ(readFile(folder.video()), kVideo);

    const auto reported = outcomes();
    ASSERT_EQ(reported.size(), std::size(cases));
    EXPECT_EQ(reported[0].method, "GET");
    EXPECT_EQ(reported[0].target, "/clip.acf");  // the path, never the secret
    EXPECT_EQ(reported[3].status, 400);
    EXPECT_EQ(reported[6].status, 431);
    EXPECT_EQ(reported[9].target, "/clip.acf");  // as sent, when it had no secret
    EXPECT_TRUE(reported[9].failed());
    EXPECT_EQ(reported[10].target, "/clip%zz.acf");  // never the secret, even undecoded
    EXPECT_FALSE(reported[0].failed());
}

// One download of a large file; once the answer has begun, the client sends `after` (a second
// request, a stray line end), which the server never reads. What arrives, until the server closes
// or resets the connection.
struct Download {
    std::size_t received = 0;  // bytes after the head
    bool whole = false;        // ended by the server's close, not by a reset or the deadline
};

Download download(uint16_t port, const std::string& request, const std::string& after) {
    Download result;
    const int fd = connectToLoopback(port);
    if (fd < 0) return result;
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string head;
    bool sent = after.empty();
    const auto deadline = Clock::now() + 60s;
    char buffer[1024];
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd wait = {fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n == 0) result.whole = true;
        if (n <= 0) break;
        if (!sent) {
            ::send(fd, after.data(), after.size(), MSG_NOSIGNAL);
            sent = true;
        }
        const std::size_t end = head.find("\r\n\r\n");
        if (end == std::string::npos) {
            head.append(buffer, static_cast<std::size_t>(n));
            const std::size_t now = head.find("\r\n\r\n");
            if (now != std::string::npos) result.received = head.size() - now - 4;
        } else {
            result.received += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    return result;
}

// A finished answer reaches its client whole, whatever the client sends after its request: the
// bytes it sends are never read, and a connection closed with unread bytes is reset, which
// throws away the tail still on its way.
TEST_F(LoopbackFileServerTest, ADownloadArrivesWholeWhateverTheClientSendsAfterItsRequest) {
    const std::size_t size = 4 << 20;
    std::filesystem::resize_file(folder.video(), size);
    const std::string request =
        "GET /" + server.token() + "/clip.acf HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    struct Case {
        const char* name;
        std::string after;
    };
    const Case cases[] = {
        {"nothing", ""},
        {"a stray line end", "\r\n"},
        {"ten bytes", "0123456789"},
        {"a second request", request},
    };
    for (const Case& c : cases) {
        const Download got = download(server.port(), request, c.after);
        EXPECT_EQ(got.received, size) << c.name;
        EXPECT_TRUE(got.whole) << c.name;
    }
}

// A client that never reads its answer, with the secret, of a large file: others are still
// answered, and the server stops at once all the same.
TEST_F(LoopbackFileServerTest, AClientThatNeverReadsHoldsUpNeitherOthersNorTheStop) {
    std::filesystem::resize_file(folder.video(), 256 << 20);
    auto other = std::make_unique<LoopbackFileServer>(folder.video());
    const Expected<void> started = other->start();
    ASSERT_TRUE(started) << started.reason();
    const int reader = connectToLoopback(other->port());
    const int silent = connectToLoopback(other->port());
    ASSERT_GE(reader, 0);
    ASSERT_GE(silent, 0);
    const int small = 4096;
    ::setsockopt(reader, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const std::string request =
        "GET /" + other->token() + "/clip.acf HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(reader, request.data(), request.size(), MSG_NOSIGNAL);

    const auto asked = Clock::now();
    const HttpAnswer page = httpRequest(other->pageAddress());
    EXPECT_EQ(page.status, 200);
    EXPECT_LT(Clock::now() - asked, 5s);
    const auto stopping = Clock::now();
    other.reset();  // must return: the destructor wakes the sender and the idle connection
    EXPECT_LT(Clock::now() - stopping, 5s);
    ::close(silent);
    ::close(reader);
}

}  // namespace
