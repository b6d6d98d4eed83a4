#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "preview/AccessToken.h"
#include "preview/PageFileSet.h"
#include "preview/PendingConnections.h"
#include "preview/ResponseThreads.h"

// Serves the files of one job's player page over HTTP on 127.0.0.1, answering Range requests,
// so that the browser can play the video: browsers run no script module and read no file for a
// page opened from disk. Every user of the machine can reach the port, so:
// - only addresses under a secret first segment are served, and only the page's own files
//   (PageFileSet); everything else is 404;
// - read-only: GET and HEAD, for requests that name their Host as HTTP/1.1 asks;
// - an answer is closed only once its client has taken it, so no reset cuts its tail;
// - no client can stall it, exhaust it or end the program: one thread reads every request head
//   under a size limit and an overall deadline, with a cap on such connections; a thread of its
//   own is started only for a body to send, under a cap of its own, and a thread that cannot be
//   had is a 503; running out of descriptors makes the server rest a moment or close an idle
//   connection, never spin.
// The destructor wakes every wait and joins every thread.
class LoopbackFileServer {
public:
    struct Limits {
        std::size_t pendingConnections = 32;
        std::size_t responseThreads = 16;
        std::size_t headBytes = 16 * 1024;
        std::chrono::milliseconds headDeadline{10000};
        // How long a client gets to read a short answer, or the last of a long one, before the
        // close.
        std::chrono::milliseconds linger{1000};
        // A body download that makes no progress for this long is dropped.
        std::chrono::milliseconds stall{60000};
        // How long the acceptor rests when the system will not give it a connection.
        std::chrono::milliseconds acceptRest{100};
    };
    // One answered request. target is "/" and the path within the page's folder when the
    // request came with the secret, else the target as it was sent with any secret taken out
    // (empty when no request line arrived).
    struct Outcome {
        std::string method;
        std::string target;
        int status = 0;
        bool failed() const { return status >= 400; }
    };
    // Called on the server's accepting thread; must return promptly.
    using Observer = std::function<void(const Outcome&)>;

    explicit LoopbackFileServer(const std::string& outputPath);
    LoopbackFileServer(const std::string& outputPath, Limits limits, Observer observer);
    ~LoopbackFileServer();
    LoopbackFileServer(const LoopbackFileServer&) = delete;
    LoopbackFileServer& operator=(const LoopbackFileServer&) = delete;

    // Listens on a free port of 127.0.0.1.
    Expected<void> start();
    uint16_t port() const { return port_; }
    const std::string& outputPath() const { return files_.outputPath(); }
    const std::string& pageName() const { return files_.pageName(); }
    // The address of a file of the page (such as "ardentcast-player/ardentcast-player.js"),
    // its name percent-encoded.
    std::string addressOf(const std::string& path) const;
    std::string pageAddress() const { return addressOf(pageName()); }
    // The secret first segment of every address.
    const std::string& token() const { return token_.text(); }

    // "Not Found" for 404, and so on for every status the server answers with.
    static const char* reasonPhrase(int status);

private:
    struct Response;
    using Connection = PendingConnections::Connection;

    void acceptLoop();
    void acceptWaiting(PendingConnections& pending, std::vector<Connection>& complete,
                       PendingConnections::Clock::time_point& restUntil);
    void answer(Connection connection, PendingConnections& pending);
    void answerShort(Connection connection, PendingConnections& pending, const Outcome& outcome,
                     const std::string& fields = "");
    void sendBody(Response& response) const;
    void closeWhenTaken(int socket) const;
    bool waitUntilWritable(int socket) const;
    bool sendAll(int socket, const char* data, std::size_t length) const;
    // A request target without the secret.
    std::string shown(const std::string& target) const;
    void report(const Outcome& outcome) const;
    void stop();

    PageFileSet files_;
    Limits limits_;
    Observer observer_;
    AccessToken token_;
    uint16_t port_ = 0;
    FileDescriptor listener_;
    FileDescriptor wakeRead_;  // readable once the server stops: wakes every wait
    FileDescriptor wakeWrite_;
    std::atomic<bool> stopping_{false};
    std::unique_ptr<ResponseThreads> responders_;
    std::thread acceptor_;
};
