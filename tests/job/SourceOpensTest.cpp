#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "job/EncodeSession.h"
#include "source/SourceMediaInfo.h"
#include "tests/support/SourceClips.h"
#include "tests/support/TempDir.h"

namespace {

// Counts the opens and closes of one file by anyone, as the kernel sees them: below every layer
// that could open it. The kernel merges an event with an identical one still unread, so the
// events are read as they come, on a thread of their own, and an open is told from the next by
// the close between them.
class OpenCounter {
public:
    explicit OpenCounter(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) watch_ = ::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE);
        if (watching()) reader_ = std::thread([this] { read(); });
    }
    ~OpenCounter() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    bool watching() const { return watch_ >= 0; }
    // Waits until every event so far has been read.
    void settle() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (pending() > 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    int opens() const { return opens_; }
    int closes() const { return closes_; }

private:
    int pending() const {
        int bytes = 0;
        ::ioctl(fd_, FIONREAD, &bytes);
        return bytes;
    }
    void read() {
        alignas(inotify_event) char buffer[4096];
        while (!stop_) {
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, 10) <= 0) continue;
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & IN_OPEN) ++opens_;
                if (event->mask & IN_CLOSE) ++closes_;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    int fd_;
    int watch_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> opens_{0};
    std::atomic<int> closes_{0};
    std::thread reader_;
};

// Does what a front end does: answers nothing, shows nothing.
class QuietObserver : public EncodeSession::Observer {
public:
    bool mayReplace(const std::string&) override { return true; }
    void progress(const EncodeSession::Progress&) override {}
    void finished(const EncodeSession::Outcome&) override {}
};

// A session probes its source once, or takes over the probe its front end has just made, and its
// job's one decoding pass opens it once more, however many profiles it encodes.
TEST(SourceOpens, ASessionOpensItsSourceForTheProbeAndForTheDecodingOnly) {
    for (const bool probeGiven : {false, true}) {
        SCOPED_TRACE(probeGiven ? "the front end's probe" : "the session's own probe");
        // A copy of its own, which no other test, in this process or another, opens meanwhile.
        TempDir dir;
        const std::string source = dir.file("source.avi");
        std::filesystem::copy_file(clips::avi(), source);

        EncodeSession::Request request;
        request.settings.sourcePath = source;
        request.settings.outputPath = dir.file("three.acf");
        if (probeGiven) {
            auto probe = std::make_shared<SourceMediaInfo>(source);
            probe->releaseDetector();
            request.sourceProbe = std::move(probe);
        }
        OpenCounter counter(source);
        ASSERT_TRUE(counter.watching());
        QuietObserver observer;
        const EncodeSession::Outcome outcome = EncodeSession(request, observer).run();
        ASSERT_EQ(outcome.kind, OutcomeKind::Finished) << outcome.reason;
        EXPECT_EQ(outcome.profileCount, 3);
        counter.settle();
        EXPECT_EQ(counter.opens(), probeGiven ? 1 : 2);
        // And none is left open.
        EXPECT_EQ(counter.closes(), counter.opens());
    }
}

}  // namespace
