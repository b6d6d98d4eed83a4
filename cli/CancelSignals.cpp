/*
 * Blocks the two signals and reads them on one thread, which polls a signalfd beside an eventfd
 * that tells it to stop. The first signal sets interrupted_, wakes waitFor() and calls the
 * handler; the next runs the last words and exits. mutex_ is held while either callback runs, so a
 * callback must not call onInterrupt(), onSecondSignal() or waitFor() on the same object.
 */
#include "cli/CancelSignals.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

sigset_t CancelSignals::watchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

CancelSignals::CancelSignals() {
    const sigset_t set = watchedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signalFd_ = ::signalfd(-1, &set, SFD_CLOEXEC);
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    // Without either descriptor the signals stay blocked and nothing ever reads them: restore
    // their default action instead, so that Ctrl-C still ends the program.
    if (signalFd_ < 0 || stopFd_ < 0) {
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        return;
    }
    try {
        watcher_ = std::thread(&CancelSignals::watch, this);
    } catch (...) {
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
}

CancelSignals::~CancelSignals() {
    if (watcher_.joinable()) {
        const uint64_t one = 1;
        // Makes stopFd_ readable, which ends the poll without timeout in watch(); join() would
        // otherwise wait forever.
        [[maybe_unused]] const ssize_t written = ::write(stopFd_, &one, sizeof one);
        watcher_.join();
    }
    if (signalFd_ >= 0) ::close(signalFd_);
    if (stopFd_ >= 0) ::close(stopFd_);
}

void CancelSignals::onInterrupt(std::function<void()> handler) {
    std::unique_lock<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
    // Checked under the lock that watch() holds when it sets the flag, so the first signal reaches
    // a new handler either here or there, not twice.
    if (handler_ && interrupted_.load()) handler_();
}

void CancelSignals::onSecondSignal(std::function<void()> lastWords) {
    std::lock_guard<std::mutex> lock(mutex_);
    lastWords_ = std::move(lastWords);
}

bool CancelSignals::waitFor(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return signalled_.wait_for(lock, timeout, [this] { return interrupted_.load(); });
}

void CancelSignals::watch() {
    pollfd fds[2] = {{signalFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Stop is looked at first, so a signal pending at the same moment is left unread.
        if (fds[1].revents != 0) return;
        if (fds[0].revents == 0) continue;
        signalfd_siginfo info;
        if (::read(signalFd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
        // Taken before the flag changes, so waitFor() cannot miss the wake-up between its check
        // and its sleep.
        std::lock_guard<std::mutex> lock(mutex_);
        if (interrupted_.exchange(true)) {
            if (lastWords_) lastWords_();
            // Runs no destructors or atexit handlers, so a stuck job cannot delay the end.
            std::_Exit(kCancelledStatus);
        }
        signalled_.notify_all();
        if (handler_) handler_();
    }
}
