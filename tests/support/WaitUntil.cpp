/*
 * Polls a condition until it holds or a deadline on the monotonic clock passes.
 */
#include "tests/support/WaitUntil.h"

#include <thread>

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline,
               std::chrono::milliseconds interval) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        // The last look catches a condition that came true after the loop's test.
        if (std::chrono::steady_clock::now() >= end) return condition();
        std::this_thread::sleep_for(interval);
    }
    return true;
}
