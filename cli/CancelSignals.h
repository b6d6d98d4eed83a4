#pragma once

#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Turns SIGINT and SIGTERM into a cancel for a command-line program, without a signal handler.
//
// Made first in main(), before any other thread: the constructor blocks both signals in the
// calling thread, so every thread started afterwards (the job's, the decoders', a library's)
// inherits the block and none of them can be hit by the signal. One thread of this class takes
// the signals from a signalfd. A handler would run on whichever thread the kernel picks, where
// only async-signal-safe code may run and a plain flag is a data race; here the first signal is
// an ordinary event on an ordinary thread. A second signal ends the process at once with 130
// (after the last words given to onSecondSignal), so a cancel that takes too long can always be
// cut short.
class CancelSignals {
public:
    static constexpr int kCancelledStatus = 130;

    CancelSignals();
    // Stops the watching thread; the signals stay blocked, so one arriving during the program's
    // last moments is ignored rather than killing it half-way through its clean-up.
    ~CancelSignals();
    CancelSignals(const CancelSignals&) = delete;
    CancelSignals& operator=(const CancelSignals&) = delete;

    // True once SIGINT or SIGTERM came.
    bool interrupted() const { return interrupted_.load(); }
    // Called on the watching thread at the first signal, or at once (on the calling thread) when
    // one came already. Replaces the previous handler; an empty function removes it, and on
    // return no call to the previous one is still running, so it may refer to objects about to
    // go.
    void onInterrupt(std::function<void()> handler);
    // Called on the watching thread at a second signal, just before the process ends with 130:
    // for what must not outlive the program even then, such as a private file holding a secret.
    // It must be quick and must wait for no other thread. Replaces the previous one; an empty
    // function removes it, and on return no call to the previous one is still running.
    void onSecondSignal(std::function<void()> lastWords);
    // Waits at most timeout for a signal; true when one came.
    bool waitFor(std::chrono::milliseconds timeout);

    // The signals this class blocks. A child process is started with them unblocked (a blocked
    // signal stays blocked across exec), for example with posix_spawnattr_setsigmask.
    static sigset_t watchedSignals();

private:
    void watch();

    int signalFd_ = -1;
    int stopFd_ = -1;  // an eventfd that ends the watching thread
    std::atomic<bool> interrupted_{false};
    std::mutex mutex_;
    std::condition_variable signalled_;
    std::function<void()> handler_;
    std::function<void()> lastWords_;
    std::thread watcher_;
};
