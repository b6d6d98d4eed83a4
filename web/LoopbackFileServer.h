#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Serves the files of one folder over HTTP on 127.0.0.1 only, answering Range requests, so that
// the window can show a player page in the browser: browsers run no script module and read no
// file for a page opened from disk. Read-only: GET and HEAD of regular files inside the folder,
// nothing else, and only under a random first path segment, so that other users of the machine
// cannot read the folder through the port. One thread accepts; each connection has its own thread,
// so a long body download does not hold up the page's scripts. The destructor wakes and joins them
// all.
class LoopbackFileServer {
public:
    explicit LoopbackFileServer(std::string folder);
    ~LoopbackFileServer();
    LoopbackFileServer(const LoopbackFileServer&) = delete;
    LoopbackFileServer& operator=(const LoopbackFileServer&) = delete;

    // Listens on a free port of 127.0.0.1; false with a readable reason when it cannot.
    bool start(std::string& reason);
    uint16_t port() const { return port_; }
    const std::string& folder() const { return folder_; }
    // The address of a file of the folder, its name percent-encoded.
    std::string addressOf(const std::string& fileName) const;
    // The random first segment of every address.
    const std::string& token() const { return token_; }

private:
    struct Worker;

    void acceptLoop();
    void serve(int client);
    void stop();

    std::string folder_;
    std::string token_;
    uint16_t port_ = 0;
    int listener_ = -1;
    int wakeRead_ = -1;  // readable once the server stops: wakes every poll
    int wakeWrite_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex workersMutex_;  // guards workers_
    std::vector<std::unique_ptr<Worker>> workers_;
};
