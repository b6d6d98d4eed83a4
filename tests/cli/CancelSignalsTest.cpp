// The signals reach the program as a cancel on a thread of its own, once; a second signal ends it.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "cli/CancelSignals.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;

// Exit codes that tell which expectation failed inside the child.
void firstCancelsSecondEnds(int first, int second) {
    CancelSignals signals;
    std::atomic<int> calls{0};
    signals.onInterrupt([&calls] { ++calls; });
    // A thread started afterwards inherits the block: the signal must not end the process even
    // if the kernel picks that thread.
    std::atomic<bool> done{false};
    std::thread busy([&done] {
        while (!done) std::this_thread::sleep_for(1ms);
    });
    ::kill(::getpid(), first);
    const bool came = signals.waitFor(10s);
    done = true;
    busy.join();
    if (!came || !signals.interrupted()) std::_Exit(3);
    if (calls != 1) std::_Exit(4);
    // A handler set after the signal runs at once.
    std::atomic<int> late{0};
    signals.onInterrupt([&late] { ++late; });
    if (late != 1) std::_Exit(5);
    signals.onInterrupt(nullptr);
    ::kill(::getpid(), second);
    std::this_thread::sleep_for(10s);
    std::_Exit(6);
}

TEST(CancelSignalsDeathTest, FirstSignalCancelsOnceAndTheSecondEndsWithTheCancelStatus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int pairs[][2] = {{SIGINT, SIGINT}, {SIGTERM, SIGINT}, {SIGINT, SIGTERM}};
    for (const auto& pair : pairs) {
        EXPECT_EXIT(firstCancelsSecondEnds(pair[0], pair[1]),
                    testing::ExitedWithCode(CancelSignals::kCancelledStatus), "")
            << pair[0] << " then " << pair[1];
    }
}

// The last words run at the second signal, before the process ends: here they remove a file.
void lastWordsBeforeTheEnd(const std::string& file) {
    CancelSignals signals;
    signals.onSecondSignal([&file] { std::remove(file.c_str()); });
    ::kill(::getpid(), SIGINT);
    if (!signals.waitFor(10s)) std::_Exit(3);
    ::kill(::getpid(), SIGTERM);
    std::this_thread::sleep_for(10s);
    std::_Exit(6);
}

TEST(CancelSignalsDeathTest, TheSecondSignalRunsTheLastWordsFirst) {
    // Forked as it is, so that the child removes the file this test made; no thread runs yet.
    GTEST_FLAG_SET(death_test_style, "fast");
    TempDir dir;
    const std::string file = dir.file("private.html");
    writeFile(file, "a secret");
    EXPECT_EXIT(lastWordsBeforeTheEnd(file),
                testing::ExitedWithCode(CancelSignals::kCancelledStatus), "");
    EXPECT_FALSE(fileExists(file));
}

TEST(CancelSignals, WaitEndsWithoutASignal) {
    CancelSignals signals;
    EXPECT_FALSE(signals.waitFor(20ms));
    EXPECT_FALSE(signals.interrupted());
}

}  // namespace
