#include "preview/LoopbackFileServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "page/PlayerPageGenerator.h"
#include "preview/ByteRange.h"
#include "preview/HttpRequestHead.h"
#include "preview/HttpText.h"

namespace {

using Clock = PendingConnections::Clock;

constexpr std::size_t kChunk = 64 * 1024;
// Connections taken from the queue per wake-up, so that the heads already read are answered
// between batches.
constexpr int kAcceptBatch = 16;
// How often a finished download looks whether its client has taken the rest of the answer.
constexpr std::chrono::milliseconds kTakenCheck{100};

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Nothing for a broken escape or an escaped NUL, which would cut the name short.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0) {
            return std::nullopt;
        }
        const char byte = static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
        if (byte == '\0') return std::nullopt;
        decoded += byte;
        i += 2;
    }
    return decoded;
}

// The path within the page's folder that a request target names, when its first segment is the
// secret; nothing otherwise.
std::optional<std::string> pathWithin(std::string_view target, const AccessToken& token) {
    // The absolute form, which a server must accept too.
    if (target.size() >= 7 && HttpText::equalIgnoringCase(target.substr(0, 7), "http://")) {
        const std::size_t slash = target.find('/', 7);
        target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
    target = target.substr(0, target.find_first_of("?#"));
    if (target.empty() || target[0] != '/') return std::nullopt;
    target.remove_prefix(1);
    const std::size_t slash = target.find('/');
    if (slash == std::string_view::npos || !token.matches(target.substr(0, slash))) {
        return std::nullopt;
    }
    return percentDecoded(target.substr(slash + 1));
}

std::string errorFields(const std::string& extra = "") {
    return "Content-Length: 0\r\nCache-Control: no-store\r\n" + extra;
}

enum class Received { Waiting, Closed, Complete };

// Reads what has arrived of a request head, at most up to the head limit; an answered
// connection has what it sends read and dropped.
Received receive(PendingConnections::Connection& connection, std::size_t headBytes) {
    char dropped[4096];
    const bool keep = !connection.answered;
    const std::size_t have = connection.received.size();
    const std::size_t room = keep ? headBytes - std::min(headBytes, have) + 1 : sizeof dropped;
    if (keep) connection.received.resize(have + room);
    char* into = keep ? connection.received.data() + have : dropped;
    ssize_t n;
    do {
        n = ::recv(connection.socket.get(), into, room, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (keep) connection.received.resize(have + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Received::Waiting;
    if (n <= 0) return Received::Closed;
    if (!keep) return Received::Waiting;
    const auto state = HttpRequestHead::parse(connection.received, headBytes).state();
    return state == HttpRequestHead::State::Incomplete ? Received::Waiting : Received::Complete;
}

// Reads what has arrived on a pending connection: a client that went away is closed, a complete
// head is taken out to be answered.
void collect(PendingConnections& pending, PendingConnections::List::iterator position,
             std::vector<PendingConnections::Connection>& complete, std::size_t headBytes) {
    switch (receive(*position, headBytes)) {
        case Received::Waiting:
            break;
        case Received::Closed:
            pending.take(position);
            break;
        case Received::Complete:
            complete.push_back(pending.take(position));
            break;
    }
}

}  // namespace

// One answer with a body, handed to a thread of its own.
struct LoopbackFileServer::Response {
    FileDescriptor socket;
    PageFileSet::File file;
    std::string head;
    int64_t first = 0;
    int64_t length = 0;
};

const char* LoopbackFileServer::reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 416:
            return "Range Not Satisfiable";
        case 431:
            return "Request Header Fields Too Large";
        case 503:
            return "Service Unavailable";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "Error";
    }
}

LoopbackFileServer::LoopbackFileServer(const std::string& outputPath)
    : LoopbackFileServer(outputPath, Limits(), Observer()) {}

LoopbackFileServer::LoopbackFileServer(const std::string& outputPath, Limits limits,
                                       Observer observer)
    : files_(outputPath), limits_(limits), observer_(std::move(observer)) {}

LoopbackFileServer::~LoopbackFileServer() {
    stop();
}

Expected<void> LoopbackFileServer::start() {
    if (Expected<void> opened = files_.open(); !opened) return opened;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return Error{std::strerror(errno)};
    wakeRead_.reset(ends[0]);
    wakeWrite_.reset(ends[1]);
    listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (!listener_.valid() ||
        ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.get(), 128) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return Error{std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno)};
    }
    port_ = ntohs(address.sin_port);
    responders_ = std::make_unique<ResponseThreads>(limits_.responseThreads);
    try {
        acceptor_ = std::thread([this] { acceptLoop(); });
    } catch (const std::system_error& error) {
        return Error{std::string("cannot start the server's thread: ") + error.what()};
    }
    return {};
}

std::string LoopbackFileServer::addressOf(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + token() + "/" +
           PlayerPageGenerator::urlOfPath(path);
}

void LoopbackFileServer::stop() {
    stopping_ = true;
    if (wakeWrite_.valid()) {
        const char byte = 0;
        while (::write(wakeWrite_.get(), &byte, 1) < 0 && errno == EINTR) {
        }
    }
    if (acceptor_.joinable()) acceptor_.join();
    if (responders_) responders_->joinAll();
}

void LoopbackFileServer::acceptLoop() {
    PendingConnections pending(limits_.pendingConnections);
    Clock::time_point restUntil;
    std::vector<pollfd> fds;
    std::vector<Connection> complete;
    while (!stopping_) {
        try {
            const auto now = Clock::now();
            for (Connection& connection : pending.takeExpired(now)) {
                // A client that sent nothing is no request: browsers open spare connections.
                if (connection.answered || connection.received.empty()) continue;
                const HttpRequestHead head = HttpRequestHead::parse(connection.received, SIZE_MAX);
                answerShort(std::move(connection), pending,
                            Outcome{head.method(), shown(head.target()), 408}, errorFields());
            }
            const bool resting = now < restUntil;
            fds.assign({{wakeRead_.get(), POLLIN, 0}, {resting ? -1 : listener_.get(), POLLIN, 0}});
            for (const Connection& connection : pending) {
                fds.push_back({connection.socket.get(), POLLIN, 0});
            }
            std::optional<Clock::time_point> wakeAt = pending.nextDeadline();
            if (resting && (!wakeAt || restUntil < *wakeAt)) wakeAt = restUntil;
            int timeout = -1;
            if (wakeAt) {
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*wakeAt - now);
                timeout = static_cast<int>(std::clamp<int64_t>(wait.count(), 0, INT_MAX));
            }
            if (::poll(fds.data(), fds.size(), timeout) < 0) {
                // Out of memory for the wait itself: rest, woken only by the stop.
                pollfd wake = {wakeRead_.get(), POLLIN, 0};
                if (errno != EINTR) ::poll(&wake, 1, static_cast<int>(limits_.acceptRest.count()));
                continue;
            }
            if (fds[0].revents != 0) break;
            // Heads that have arrived are taken out before new connections can push them out.
            std::size_t index = 2;
            for (auto it = pending.begin(); it != pending.end(); ++index) {
                const auto current = it++;
                if (fds[index].revents != 0) collect(pending, current, complete, limits_.headBytes);
            }
            if (fds[1].fd >= 0 && fds[1].revents != 0) acceptWaiting(pending, complete, restUntil);
            for (Connection& connection : complete) answer(std::move(connection), pending);
            complete.clear();
        } catch (const std::exception&) {
            // Out of memory: the connection at hand is closed with its objects; the others wait
            // a moment rather than fail the same way at once.
            complete.clear();
            restUntil = Clock::now() + limits_.acceptRest;
        }
    }
}

void LoopbackFileServer::acceptWaiting(PendingConnections& pending,
                                       std::vector<Connection>& complete,
                                       Clock::time_point& restUntil) {
    for (int i = 0; i < kAcceptBatch; ++i) {
        FileDescriptor socket(
            ::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!socket.valid()) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // Out of descriptors: an idle connection makes room. Without one, or on another
            // failure, the acceptor rests a while instead of meeting the same error at once.
            if ((errno == EMFILE || errno == ENFILE) && pending.closeOldest()) continue;
            restUntil = Clock::now() + limits_.acceptRest;
            return;
        }
        Connection connection;
        connection.socket = std::move(socket);
        connection.deadline = Clock::now() + limits_.headDeadline;
        // The request often arrives with the connection.
        collect(pending, pending.admit(std::move(connection)), complete, limits_.headBytes);
    }
}

void LoopbackFileServer::answer(Connection connection, PendingConnections& pending) {
    const HttpRequestHead head = HttpRequestHead::parse(connection.received, limits_.headBytes);
    Outcome outcome{head.method(), shown(head.target()), 0};
    const auto fail = [&](int status, const std::string& extra = "") {
        outcome.status = status;
        answerShort(std::move(connection), pending, outcome, errorFields(extra));
    };
    if (head.state() == HttpRequestHead::State::TooLarge) return fail(431);
    if (head.state() != HttpRequestHead::State::Complete) return fail(400);
    if (head.version()[5] != '1') return fail(505);
    // RFC 9112, 3.2: an HTTP/1.1 request names its Host, and no request names it twice. A
    // request that does otherwise may be read as meant for another server by whatever stands
    // between it and this one.
    const std::size_t hosts = head.fieldCount("Host");
    if (hosts > 1 || (hosts == 0 && head.version() != "HTTP/1.0") ||
        (hosts == 1 && !HttpText::isHostValue(*head.field("Host")))) {
        return fail(400);
    }
    const std::optional<std::string> path = pathWithin(head.target(), token_);
    if (!path) return fail(404);
    outcome.target = "/" + *path;
    const bool get = head.method() == "GET";
    if (!get && head.method() != "HEAD") return fail(405, "Allow: GET, HEAD\r\n");

    PageFileSet::File file;
    PageFileSet::Lookup lookup = files_.openFile(*path, file);
    while (lookup == PageFileSet::Lookup::NoDescriptor && pending.closeOldest()) {
        lookup = files_.openFile(*path, file);
    }
    if (lookup == PageFileSet::Lookup::NoDescriptor) return fail(503, "Retry-After: 1\r\n");
    if (lookup == PageFileSet::Lookup::NotServed) return fail(404);
    // Ranges are for GET alone.
    const ByteRange range = ByteRange::choose(get ? head.field("Range") : std::nullopt, file.size);
    if (range.answer == ByteRange::Answer::Unsatisfiable) {
        return fail(416, "Content-Range: bytes */" + std::to_string(file.size) + "\r\n");
    }
    const bool part = range.answer == ByteRange::Answer::Part;
    outcome.status = part ? 206 : 200;
    std::string fields = std::string("Content-Type: ") + file.contentType +
                         "\r\nContent-Length: " + std::to_string(range.length()) + "\r\n";
    if (part) {
        fields += "Content-Range: bytes " + std::to_string(range.first) + "-" +
                  std::to_string(range.last) + "/" + std::to_string(file.size) + "\r\n";
    }
    fields += std::string("Accept-Ranges: bytes\r\nCache-Control: ") + file.cacheControl + "\r\n";
    if (!get) return answerShort(std::move(connection), pending, outcome, fields);

    auto response = std::make_shared<Response>();
    response->socket = std::move(connection.socket);
    response->file = std::move(file);
    response->head = "HTTP/1.1 " + std::to_string(outcome.status) + " " +
                     reasonPhrase(outcome.status) + "\r\n" + fields + "Connection: close\r\n\r\n";
    response->first = range.first;
    response->length = range.length();
    if (!responders_->start([this, response] { sendBody(*response); })) {
        connection.socket = std::move(response->socket);
        return fail(503, "Retry-After: 1\r\n");
    }
    report(outcome);
}

void LoopbackFileServer::answerShort(Connection connection, PendingConnections& pending,
                                     const Outcome& outcome, const std::string& fields) {
    const std::string text = "HTTP/1.1 " + std::to_string(outcome.status) + " " +
                             reasonPhrase(outcome.status) + "\r\n" + fields +
                             "Connection: close\r\n\r\n";
    // Told first, so that whoever watches knows of an answer before its client does.
    report(outcome);
    // A connection that has had no answer yet has room for a short one in its send buffer.
    [[maybe_unused]] const ssize_t sent =
        ::send(connection.socket.get(), text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(connection.socket.get(), SHUT_WR);
    // Closing now, with request bytes still unread, would reset the connection and could throw
    // the answer away before the client reads it; so the rest is read and dropped a moment.
    connection.answered = true;
    connection.received = std::string();
    connection.deadline = Clock::now() + limits_.linger;
    pending.admit(std::move(connection));
}

void LoopbackFileServer::sendBody(Response& response) const {
    if (!sendAll(response.socket.get(), response.head.data(), response.head.size())) return;
    char chunk[kChunk];
    const int64_t end = response.first + response.length;
    for (int64_t at = response.first; at < end && !stopping_;) {
        const std::size_t want = static_cast<std::size_t>(std::min<int64_t>(kChunk, end - at));
        const ssize_t n = ::pread(response.file.descriptor.get(), chunk, want, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the file shrank: the client sees a short answer
        if (!sendAll(response.socket.get(), chunk, static_cast<std::size_t>(n))) return;
        at += n;
    }
    closeWhenTaken(response.socket.get());
}

// Closing a socket that still has bytes of the client unread makes the kernel reset the
// connection, and the reset throws away what has not reached the client yet: the tail of the
// answer. So the write side is shut, which the client sees once it has read everything, and what
// the client still sends is read and dropped until it closes: while it keeps taking the answer
// (within the stall limit) and a moment (the linger) once all of it has arrived.
void LoopbackFileServer::closeWhenTaken(int socket) const {
    if (stopping_ || ::shutdown(socket, SHUT_WR) != 0) return;
    const auto unsent = [socket] {
        int bytes = 0;
        return ::ioctl(socket, SIOCOUTQ, &bytes) == 0 ? bytes : 0;
    };
    int queued = unsent();
    auto deadline = Clock::now() + (queued > 0 ? limits_.stall : limits_.linger);
    pollfd fds[2] = {{socket, POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
    char dropped[4096];
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline) return;
        // The wait ends now and then to see how much of the answer the client has taken.
        const auto wait =
            std::min(std::chrono::ceil<std::chrono::milliseconds>(deadline - now), kTakenCheck);
        const int n = ::poll(fds, 2, static_cast<int>(wait.count()));
        if (n < 0 && errno != EINTR) return;
        if (n > 0 && fds[1].revents != 0) return;
        if (n > 0 && fds[0].revents != 0) {
            const ssize_t got = ::recv(socket, dropped, sizeof dropped, MSG_DONTWAIT);
            if (got == 0) return;  // the client has read everything and closed
            if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
        }
        const int left = unsent();
        if (left < queued) deadline = Clock::now() + (left > 0 ? limits_.stall : limits_.linger);
        queued = left;
    }
}

bool LoopbackFileServer::sendAll(int socket, const char* data, std::size_t length) const {
    while (length > 0) {
        const ssize_t n = ::send(socket, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitUntilWritable(socket)) return false;
            continue;
        }
        if (n <= 0) return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// False when the server stops, the client makes no room for the stall limit, or it went away.
bool LoopbackFileServer::waitUntilWritable(int socket) const {
    pollfd fds[2] = {{socket, POLLOUT, 0}, {wakeRead_.get(), POLLIN, 0}};
    const auto deadline = Clock::now() + limits_.stall;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        const int n = ::poll(fds, 2, static_cast<int>(std::max<int64_t>(left.count(), 0)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || fds[1].revents != 0) return false;
        return (fds[0].revents & POLLOUT) != 0;
    }
}

std::string LoopbackFileServer::shown(const std::string& target) const {
    // Reports may end up where others read them.
    std::string text = target;
    const std::string secret = "/" + token();
    for (std::size_t at; (at = text.find(secret)) != std::string::npos;) {
        text.erase(at, secret.size());
    }
    return text.empty() && !target.empty() ? "/" : text;
}

void LoopbackFileServer::report(const Outcome& outcome) const {
    if (observer_) observer_(outcome);
}
