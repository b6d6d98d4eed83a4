#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

// The threads that send the loopback server's answers with a body, one per answer, so that a
// long download does not hold up the page's scripts. At most `capacity` run at once, and a
// thread the system refuses to start is a refused task, never an exception: the caller answers
// that request another way and the program goes on. Tasks are started from one thread at a time
// (the server's accepting thread); each task must end promptly once the server stops.
class ResponseThreads {
public:
    explicit ResponseThreads(std::size_t capacity);
    // Joins every thread.
    ~ResponseThreads();
    ResponseThreads(const ResponseThreads&) = delete;
    ResponseThreads& operator=(const ResponseThreads&) = delete;

    // Runs task on a thread of its own; false, without running it, when capacity tasks are still
    // running or no thread can be had.
    bool start(std::function<void()> task);
    // Tasks started and not yet finished.
    std::size_t running() const;
    void joinAll();

private:
    struct Slot {
        std::thread thread;
        std::atomic<bool> finished{false};
    };
    void joinFinished();

    std::size_t capacity_;
    std::vector<std::unique_ptr<Slot>> slots_;
};
