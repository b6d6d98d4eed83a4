// The body senders' threads: never more than the cap, and a refusal instead of a thread when
// there is no room.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "preview/ResponseThreads.h"

namespace {

// Holds the tasks until released.
class Gate {
public:
    // Counts the caller before it waits, so a count of 3 means that three tasks are inside. The
    // count never falls and the gate never shuts again: once open, later tasks pass straight
    // through.
    void pass() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    // False when fewer than count tasks have arrived after 20 s, so a thread that never starts
    // cannot hang the test.
    bool waitForWaiting(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return waiting_ >= count; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

TEST(ResponseThreads, RunsAtMostItsCapacityAtOnce) {
    Gate gate;
    std::atomic<int> ran{0};
    ResponseThreads threads(3);
    const auto task = [&] {
        gate.pass();
        ++ran;
    };
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(threads.start(task)) << i;
    ASSERT_TRUE(gate.waitForWaiting(3));
    // All three places are held at the gate, so this task is refused and never runs later either:
    // the count below is 3, not 4.
    EXPECT_FALSE(threads.start(task));
    EXPECT_EQ(threads.running(), 3u);

    gate.open();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits on running() and not on ran, since a task raises ran before its thread has finished.
    while (threads.running() > 0 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ran, 3);
    // Finished threads make room again.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(threads.start(task)) << i;
    threads.joinAll();
    EXPECT_EQ(ran, 6);
    EXPECT_EQ(threads.running(), 0u);
}

}  // namespace
