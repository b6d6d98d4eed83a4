// The loopback server behind "Show video": Range answers, and nothing outside its folder.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "tests/support/TempDir.h"
#include "web/LoopbackFileServer.h"

namespace {

// Returns a connected socket, which the caller has to close, or -1 when the connection fails. The
// address and port go into the structure in network byte order, hence htonl and htons.
int connectTo(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends the request and reads the whole answer until the server closes.
std::string httpExchange(uint16_t port, const std::string& request) {
    const int fd = connectTo(port);
    if (fd < 0) return "";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    // recv gives 0 once the server has closed and -1 on an error, and both end the loop. A server
    // that kept the connection open after its answer would leave this waiting.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, n);
    ::close(fd);
    return answer;
}

// The target goes out exactly as given. An HTTP library might tidy "/../secret.txt" before sending
// it, and the server's own handling would then go untested.
std::string rawGet(uint16_t port, const std::string& target, const std::string& range = "",
                   const std::string& method = "GET") {
    return httpExchange(port, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                  (range.empty() ? "" : "Range: " + range + "\r\n") + "\r\n");
}

std::string bodyOf(const std::string& answer) {
    // The first blank line ends the headers; its four characters are skipped. An answer without
    // one counts as having no body.
    const auto end = answer.find("\r\n\r\n");
    return end == std::string::npos ? "" : answer.substr(end + 4);
}

class LoopbackFileServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::mkdir(temp.file("site").c_str(), 0755);
        ::mkdir(temp.file("site/ardentcast-player").c_str(), 0755);
        writeFile(temp.file("site/my clip.acf"), "0123456789abcdefghij");
        writeFile(temp.file("site/ardentcast-player/ardentcast-player.js"), "export {};\n");
        // Lies beside the served folder, and link.txt inside that folder points to it. The ways
        // out thus lead to a file that exists, so a 404 means refusal and not absence.
        writeFile(temp.file("secret.txt"), "not for the browser");
        ::symlink(temp.file("secret.txt").c_str(), temp.file("site/link.txt").c_str());
        std::string reason;
        // A fatal failure in SetUp keeps the test body from running without a server.
        ASSERT_TRUE(server.start(reason)) << reason;
    }

    // A request under the server's token, as the addresses it hands out have.
    std::string get(const std::string& target, const std::string& range = "",
                    const std::string& method = "GET") {
        return rawGet(server.port(), "/" + server.token() + target, range, method);
    }

    // Has to stay above server, whose initialiser uses it. Members are destroyed in reverse, so
    // the server goes before its folder does.
    TempDir temp;
    LoopbackFileServer server{temp.file("site")};
};

TEST_F(LoopbackFileServerTest, AnswersRangesOfTheFolderFiles) {
    struct Case {
        std::string range;
        std::string status;
        std::string contentRange;
        std::string body;
    };
    // The file has 20 bytes, at offsets 0 to 19. "bytes=-4" asks for the last four, so it starts
    // at 20 - 4 = 16; "bytes=18-99" is cut at 19; "bytes=20-30" starts past the end and gets 416
    // with the size alone.
    const Case cases[] = {
        {"", "200 OK", "", "0123456789abcdefghij"},
        {"bytes=0-3", "206 Partial Content", "bytes 0-3/20", "0123"},
        {"bytes=5-", "206 Partial Content", "bytes 5-19/20", "56789abcdefghij"},
        {"bytes=-4", "206 Partial Content", "bytes 16-19/20", "ghij"},
        {"bytes=18-99", "206 Partial Content", "bytes 18-19/20", "ij"},
        {"bytes=20-30", "416 Range Not Satisfiable", "bytes */20", ""},
        {"bytes=x-y", "200 OK", "", "0123456789abcdefghij"},  // not understood: the whole file
    };
    for (const Case& c : cases) {
        const std::string answer = get("/my%20clip.acf", c.range);
        // "HTTP/1.1 " has 9 characters, so for "200 OK" the first 15 characters of the answer are
        // compared.
        EXPECT_EQ(answer.compare(0, 9 + c.status.size(), "HTTP/1.1 " + c.status), 0)
            << c.range << "\n"
            << answer;
        if (!c.contentRange.empty()) {
            EXPECT_NE(answer.find("Content-Range: " + c.contentRange + "\r\n"), std::string::npos)
                << c.range << "\n"
                << answer;
        }
        EXPECT_EQ(bodyOf(answer), c.body) << c.range;
    }
    EXPECT_EQ(server.addressOf("my clip.acf"), "http://127.0.0.1:" + std::to_string(server.port()) +
                                                   "/" + server.token() + "/my%20clip.acf");
    // Without the token nothing is served.
    const std::string guessed = rawGet(server.port(), "/my%20clip.acf");
    // The same status as for a missing file, so the answer does not tell that the clip exists.
    EXPECT_EQ(guessed.compare(0, 12, "HTTP/1.1 404"), 0) << guessed;
    EXPECT_EQ(server.token().size(), 32u);
}

TEST_F(LoopbackFileServerTest, ServesTheKindsThePageNeedsAndHeadWithoutBody) {
    // The query is not part of the file name and has to be cut off before the lookup. The type
    // matters because browsers refuse a module script that is not sent as JavaScript.
    const std::string script = get("/ardentcast-player/ardentcast-player.js?v=1");
    EXPECT_NE(script.find("Content-Type: text/javascript\r\n"), std::string::npos) << script;
    EXPECT_EQ(bodyOf(script), "export {};\n");
    const std::string head = get("/my%20clip.acf", "", "HEAD");
    // HEAD announces the 20 bytes that a GET would send, but sends none of them.
    EXPECT_NE(head.find("Content-Length: 20\r\n"), std::string::npos) << head;
    EXPECT_EQ(bodyOf(head), "");
}

TEST_F(LoopbackFileServerTest, NothingOutsideTheFolderAndNoChanges) {
    struct Case {
        std::string method;
        std::string target;
        std::string status;
    };
    // "%2e%2e" is ".." once decoded, so the path has to be judged in its decoded form. "%zz" is no
    // valid escape. A folder gets 404 and no listing, and methods that would change a file get
    // 405.
    const Case cases[] = {
        {"GET", "/../secret.txt", "404"},
        {"GET", "/%2e%2e/secret.txt", "404"},
        {"GET", "/ardentcast-player/../../secret.txt", "404"},
        {"GET", "/link.txt", "404"},  // a symbolic link leading out
        {"GET", "/ardentcast-player", "404"},
        {"GET", "/", "404"},
        {"GET", "/missing.acf", "404"},
        {"GET", "/bad%zz", "404"},
        {"PUT", "/my%20clip.acf", "405"},
        {"DELETE", "/my%20clip.acf", "405"},
    };
    for (const Case& c : cases) {
        const std::string answer = get(c.target, "", c.method);
        // Twelve characters cover "HTTP/1.1 " and the three digits of the status.
        EXPECT_EQ(answer.compare(0, 12, "HTTP/1.1 " + c.status), 0) << c.target << "\n" << answer;
        EXPECT_EQ(answer.find("not for the browser"), std::string::npos) << c.target;
    }
    // Shows that PUT and DELETE were not just answered with 405 but left the file as it was.
    EXPECT_EQ(readFile(temp.file("site/my clip.acf")), "0123456789abcdefghij");
}

TEST_F(LoopbackFileServerTest, StopsWhileClientsHoldConnectionsOpen) {
    // A server apart from the fixture's, held by pointer so that the test can destroy it while the
    // connections are open.
    auto other = std::make_unique<LoopbackFileServer>(temp.file("site"));
    std::string reason;
    ASSERT_TRUE(other->start(reason)) << reason;
    // One client that never finishes its request, one that never reads its answer.
    const int silent = connectTo(other->port());
    const int reader = connectTo(other->port());
    // With a failed connection there would be nothing for the stop to wake.
    ASSERT_GE(silent, 0);
    ASSERT_GE(reader, 0);
    const std::string big(8 * 1024 * 1024, 'x');
    writeFile(temp.file("site/big.bin"), big);
    const std::string request = "GET /big.bin HTTP/1.1\r\n\r\n";
    ::send(reader, request.data(), request.size(), MSG_NOSIGNAL);
    ::usleep(100 * 1000);
    // Both sockets are closed after this line, so a destructor that waited for the clients to hang
    // up would block here.
    other.reset();  // must return: the destructor wakes both connections
    ::close(silent);
    ::close(reader);
}

}  // namespace
