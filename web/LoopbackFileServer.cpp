/*
 * Answers one HTTP request per connection with a file from a folder, over a loopback socket. start
 * opens a pipe and the listener and launches acceptLoop, which hands each accepted client to a
 * thread running serve. serve reads the request head, maps the target to a file through
 * relativePath, applies parseRange and sends the bytes. The threads wait in poll on their socket
 * together with the read end of the pipe, so the one byte that stop writes wakes them all. The
 * mutex guards the worker list, and stop joins the threads before it closes the descriptors they
 * use.
 */
#include "web/LoopbackFileServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <system_error>

#include "web/PlayerPageGenerator.h"

namespace {

namespace fs = std::filesystem;

constexpr int kIdleMilliseconds = 15000;  // a client that says nothing for this long is dropped
// Checked before each read, so a request can exceed it by up to one read buffer.
constexpr std::size_t kLargestRequest = 16 * 1024;
constexpr std::size_t kChunk = 64 * 1024;

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Waits until fd is ready for events, the server stops, or the client idles too long.
bool waitFor(int fd, short events, int wake) {
    pollfd fds[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, kIdleMilliseconds);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // The wake pipe is looked at first, so a stopping server gives up even when the client is
        // ready.
        if (fds[1].revents != 0) return false;
        // A hang-up or error counts as ready, so that the recv or send that follows reports it.
        return (fds[0].revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

bool sendAll(int fd, const char* data, std::size_t length, int wake) {
    while (length > 0) {
        if (!waitFor(fd, POLLOUT, wake)) return false;
        // MSG_NOSIGNAL turns a vanished client into an error instead of a SIGPIPE that would end
        // the program. MSG_DONTWAIT leaves the waiting to waitFor, where the wake pipe can
        // interrupt it.
        const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The request target as a relative path inside the folder, or nothing when it points elsewhere
// or lacks the token.
std::optional<std::string> relativePath(const std::string& target, const std::string& token) {
    std::string path = target.substr(0, target.find_first_of("?#"));
    const std::string prefix = "/" + token + "/";
    if (path.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    // The last slash of the prefix stays, so the loop below starts at 1. With the token removed,
    // "/a%20b.js" decodes to "a b.js".
    path = path.substr(prefix.size() - 1);
    std::string decoded;
    for (std::size_t i = 1; i < path.size(); ++i) {
        if (path[i] == '%') {
            if (i + 2 >= path.size() || hexValue(path[i + 1]) < 0 || hexValue(path[i + 2]) < 0) {
                return std::nullopt;
            }
            decoded += static_cast<char>(hexValue(path[i + 1]) * 16 + hexValue(path[i + 2]));
            i += 2;
        } else {
            decoded += path[i];
        }
    }
    // A zero byte would cut the name short when it is passed to open as a C string.
    if (decoded.empty() || decoded.find('\0') != std::string::npos) return std::nullopt;
    std::size_t begin = 0;
    // The segments are checked after decoding, so "%2e%2e" and "%2F" are seen as ".." and "/". The
    // <= lets a trailing slash yield a last, empty segment: "a/" is refused.
    while (begin <= decoded.size()) {
        std::size_t end = decoded.find('/', begin);
        if (end == std::string::npos) end = decoded.size();
        const std::string segment = decoded.substr(begin, end - begin);
        if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
        begin = end + 1;
    }
    return decoded;
}

// The comparison is case-sensitive, and an extension not listed here is sent as plain bytes.
const char* typeOf(const std::string& path) {
    const std::string extension = fs::path(path).extension().string();
    if (extension == ".html") return "text/html; charset=utf-8";
    if (extension == ".htm") return "text/html; charset=iso-8859-1";
    if (extension == ".js") return "text/javascript";
    if (extension == ".css") return "text/css";
    if (extension == ".wasm") return "application/wasm";
    if (extension == ".png") return "image/png";
    if (extension == ".jpg") return "image/jpeg";
    return "application/octet-stream";
}

// Looks through the lines after the request line and returns the first header with this name, in
// upper or lower case; empty when there is none.
std::string headerValue(const std::string& request, const std::string& name) {
    std::size_t at = request.find("\r\n");
    while (at != std::string::npos) {
        const std::size_t begin = at + 2;
        const std::size_t end = request.find("\r\n", begin);
        // An empty line ends the headers.
        if (end == std::string::npos || end == begin) break;
        const std::string line = request.substr(begin, end - begin);
        const std::size_t colon = line.find(':');
        if (colon == name.size() && strncasecmp(line.c_str(), name.c_str(), colon) == 0) {
            std::size_t value = colon + 1;
            while (value < line.size() && line[value] == ' ') ++value;
            return line.substr(value);
        }
        at = end;
    }
    return "";
}

// Parses "bytes=a-b", "bytes=a-" or "bytes=-n" against a file of size bytes. Returns false for a
// range that cannot be satisfied; leaves first/last alone for a header it does not understand
// (then the whole file is sent).
bool parseRange(const std::string& header, int64_t size, int64_t& first, int64_t& last,
                bool& partial) {
    partial = false;
    // A list of several ranges counts as not understood, so it gets the whole file.
    if (header.compare(0, 6, "bytes=") != 0 || header.find(',') != std::string::npos) return true;
    const std::string bounds = header.substr(6);
    const std::size_t dash = bounds.find('-');
    if (dash == std::string::npos) return true;
    const std::string a = bounds.substr(0, dash);
    const std::string b = bounds.substr(dash + 1);
    const auto number = [](const std::string& text, int64_t& value) {
        // 18 digits always fit into int64_t, so the multiplication below cannot overflow.
        if (text.empty() || text.size() > 18) return false;
        value = 0;
        for (const char c : text) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        return true;
    };
    int64_t x = 0;
    int64_t y = 0;
    if (a.empty()) {
        // The suffix form asks for the last y bytes: for a size of 1000, "-200" gives 800 to 999
        // and "-5000" is cut to 0 to 999.
        if (!number(b, y)) return true;
        if (y == 0) return false;
        first = std::max<int64_t>(0, size - y);
        last = size - 1;
    } else {
        if (!number(a, x)) return true;
        if (!b.empty() && !number(b, y)) return true;
        // A start at or past the end cannot be satisfied, nor can an end before the start. An end
        // past the file is only clipped: 900-5000 of 1000 bytes gives 900 to 999.
        if (x >= size || (!b.empty() && y < x)) return false;
        first = x;
        last = b.empty() ? size - 1 : std::min(y, size - 1);
    }
    partial = true;
    return true;
}

}  // namespace

// One connection's thread and the flag it sets as its last act, which tells acceptLoop that
// joining it will not hold up new clients.
struct LoopbackFileServer::Worker {
    std::thread thread;
    std::atomic<bool> done{false};
};

LoopbackFileServer::LoopbackFileServer(std::string folder) : folder_(std::move(folder)) {
    std::random_device random;
    static const char kHex[] = "0123456789abcdef";
    // The token stays the same for the life of the object: addressOf puts it into addresses and
    // relativePath demands it.
    for (int i = 0; i < 32; ++i) token_ += kHex[random() % 16];
}

LoopbackFileServer::~LoopbackFileServer() {
    stop();
}

// The descriptors go straight into members, so after a failure the destructor still closes
// whatever was opened.
bool LoopbackFileServer::start(std::string& reason) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    wakeRead_ = pipeEnds[0];
    wakeWrite_ = pipeEnds[1];
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname below reads back which one it was.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        reason = std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno);
        return false;
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
    return true;
}

// Needs a successful start first, since the port is 0 until then.
std::string LoopbackFileServer::addressOf(const std::string& fileName) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + token_ + "/" +
           PlayerPageGenerator::urlOf(fileName);
}

// The order matters. The acceptor is joined first, so no new worker can appear; then the workers
// are joined, and only then are the descriptors closed, because the threads poll them until they
// end. The byte in the pipe is not read by anyone, so it stays readable for every thread that
// polls later.
void LoopbackFileServer::stop() {
    stopping_ = true;
    if (wakeWrite_ >= 0) {
        const char byte = 0;
        while (::write(wakeWrite_, &byte, 1) < 0 && errno == EINTR) {
        }
    }
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::unique_ptr<Worker>> workers;
    {
        std::lock_guard<std::mutex> lock(workersMutex_);
        workers.swap(workers_);
    }
    for (auto& worker : workers) worker->thread.join();
    for (int* fd : {&listener_, &wakeRead_, &wakeWrite_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

void LoopbackFileServer::acceptLoop() {
    while (!stopping_) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        // No timeout is needed here: a new client or the wake pipe ends the wait.
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || fds[1].revents != 0) break;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::lock_guard<std::mutex> lock(workersMutex_);
        // Threads of finished connections are joined here, so they do not pile up.
        for (auto it = workers_.begin(); it != workers_.end();) {
            if ((*it)->done) {
                (*it)->thread.join();
                it = workers_.erase(it);
            } else {
                ++it;
            }
        }
        auto worker = std::make_unique<Worker>();
        // The pointer stays good when the vector grows, since the Worker itself lives on the heap,
        // and it is destroyed only after its thread has been joined.
        Worker* raw = worker.get();
        worker->thread = std::thread([this, client, raw] {
            serve(client);
            raw->done = true;
        });
        workers_.push_back(std::move(worker));
    }
}

void LoopbackFileServer::serve(int clientFd) {
    const Descriptor client(clientFd);
    std::string request;
    char buffer[4096];
    // Reads up to the blank line that ends the headers; a request body is not used.
    while (request.find("\r\n\r\n") == std::string::npos) {
        if (request.size() > kLargestRequest || !waitFor(client.get(), POLLIN, wakeRead_)) return;
        const ssize_t n = ::recv(client.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        // Readiness can turn out to be stale, so this goes back to waiting.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    // Each header passed in must end with its own line break, as the blank line that closes the
    // head is added here. False means that the client could not be reached.
    const auto reply = [&](const std::string& status, const std::string& headers) {
        const std::string head = "HTTP/1.1 " + status +
                                 "\r\nConnection: close\r\nCache-Control: no-store\r\n" + headers +
                                 "\r\n";
        return sendAll(client.get(), head.data(), head.size(), wakeRead_);
    };
    // The first two spaces delimit the target: "GET /x HTTP/1.1" gives the method "GET" and the
    // target "/x".
    const std::size_t space = request.find(' ');
    const std::size_t space2 = request.find(' ', space + 1);
    if (space == std::string::npos || space2 == std::string::npos) {
        reply("400 Bad Request", "Content-Length: 0\r\n");
        return;
    }
    const std::string method = request.substr(0, space);
    if (method != "GET" && method != "HEAD") {
        reply("405 Method Not Allowed", "Allow: GET, HEAD\r\nContent-Length: 0\r\n");
        return;
    }
    const auto relative = relativePath(request.substr(space + 1, space2 - space - 1), token_);
    std::error_code error;
    // Both paths are resolved to their real form so that they can be compared as text. The slash
    // added to the root in that comparison keeps "/data2/x" from passing as a file of "/data".
    const fs::path root = fs::canonical(folder_, error);
    fs::path file;
    // This also fails for a file that does not exist, which ends in the 404 below.
    if (relative && !error) file = fs::canonical(root / *relative, error);
    // Also no way out through a symbolic link.
    const bool inside =
        relative && !error &&
        file.string().compare(0, root.string().size() + 1, root.string() + "/") == 0;
    const int fd = inside ? ::open(file.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    const Descriptor content(fd);
    struct stat info;
    // The check runs on the open descriptor, so it concerns the very file that is sent, even if
    // the name is replaced meanwhile. Folders and devices are refused here.
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        reply("404 Not Found", "Content-Length: 0\r\n");
        return;
    }
    const int64_t size = info.st_size;
    int64_t first = 0;
    // For an empty file this is -1, which gives a Content-Length of 0 and a send loop that does
    // not run.
    int64_t last = size - 1;
    bool partial = false;
    if (!parseRange(headerValue(request, "Range"), size, first, last, partial)) {
        reply("416 Range Not Satisfiable",
              "Content-Range: bytes */" + std::to_string(size) + "\r\nContent-Length: 0\r\n");
        return;
    }
    std::string headers =
        std::string("Content-Type: ") + typeOf(file.string()) +
        "\r\nAccept-Ranges: bytes\r\nContent-Length: " + std::to_string(last - first + 1) + "\r\n";
    if (partial) {
        headers += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) +
                   "/" + std::to_string(size) + "\r\n";
    }
    // HEAD gets the same headers as GET, including the length, but no body.
    if (!reply(partial ? "206 Partial Content" : "200 OK", headers) || method == "HEAD") return;
    std::vector<char> chunk(kChunk);
    for (int64_t at = first; at <= last && !stopping_;) {
        // A file of 150000 bytes goes out as 65536, 65536 and 18928 bytes when the reads come back
        // full; after a short read, the offset advances only by what was read.
        const std::size_t want = static_cast<std::size_t>(std::min<int64_t>(kChunk, last - at + 1));
        const ssize_t n = ::pread(fd, chunk.data(), want, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the file shrank: the client sees a short answer
        if (!sendAll(client.get(), chunk.data(), static_cast<std::size_t>(n), wakeRead_)) return;
        at += n;
    }
}
