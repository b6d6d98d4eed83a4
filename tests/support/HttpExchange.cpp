/*
 * Sends one request over a loopback connection and collects bytes until the peer closes or the
 * time runs out, then splits them at the first blank line into head and body. httpRequest() builds
 * the request text from an address and leaves the rest to httpExchange(). A failed connection
 * gives an answer with status 0 and closed false.
 */
#include "tests/support/HttpExchange.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

std::optional<std::string> HttpAnswer::field(const std::string& name) const {
    // The first line end closes the status line, so the search starts with the line after it.
    std::size_t at = head.find("\r\n");
    while (at != std::string::npos && at + 2 < head.size()) {
        const std::size_t begin = at + 2;
        const std::size_t end = head.find("\r\n", begin);
        // The last field has no line end after it. end is then npos, and substr stops at the end
        // of the head.
        const std::string line = head.substr(begin, end - begin);
        const std::size_t colon = line.find(':');
        // Comparing the colon's position with the name's length demands a whole match: "Content"
        // does not find "Content-Length".
        if (colon == name.size() && ::strncasecmp(line.c_str(), name.c_str(), colon) == 0) {
            const std::size_t value = line.find_first_not_of(' ', colon + 1);
            return value == std::string::npos ? "" : line.substr(value);
        }
        at = end;
    }
    return std::nullopt;
}

int connectToLoopback(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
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

HttpAnswer httpExchange(uint16_t port, const std::string& request,
                        std::chrono::milliseconds limit) {
    HttpAnswer answer;
    const int fd = connectToLoopback(port);
    if (fd < 0) return answer;
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string bytes;
    char buffer[65536];
    for (;;) {
        // The time left is worked out anew for each round, so an answer that trickles in cannot
        // stretch the limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd wait = {fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        // Zero is an orderly close; an error such as a reset also counts as closed.
        if (n <= 0) {
            answer.closed = true;
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    const std::size_t end = bytes.find("\r\n\r\n");
    // Without a blank line, end is npos: all the bytes become the head and the body stays empty.
    answer.head = bytes.substr(0, end);
    if (end != std::string::npos) answer.body = bytes.substr(end + 4);
    if (bytes.compare(0, 9, "HTTP/1.1 ") == 0 && bytes.size() >= 12) {
        // In "HTTP/1.1 404 Not Found" the three digits start at offset 9.
        answer.status = std::stoi(bytes.substr(9, 3));
    }
    return answer;
}

uint16_t portOf(const std::string& address) {
    const std::string prefix = "http://127.0.0.1:";
    if (address.compare(0, prefix.size(), prefix) != 0) return 0;
    // stoi stops at the first character that is no digit, so "8080/clip.acf" gives 8080.
    return static_cast<uint16_t>(std::stoi(address.substr(prefix.size())));
}

HttpAnswer httpRequest(const std::string& address, const std::string& method,
                       const std::string& extraFields) {
    const std::size_t path = address.find('/', std::string("http://").size());
    const std::string target = path == std::string::npos ? "/" : address.substr(path);
    return httpExchange(
        portOf(address),
        method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraFields + "\r\n");
}
