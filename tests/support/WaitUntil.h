#pragma once

#include <chrono>
#include <functional>
#include <string>

// Waits for what a test means (a file written, a line printed, a state reached) instead of a
// fixed time: polls condition until it holds or the deadline passes. The deadline is generous,
// because a loaded machine or a sanitizer slows everything; a test only waits that long when it
// is failing anyway. Returns whether the condition held.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds deadline = std::chrono::seconds(60),
               std::chrono::milliseconds interval = std::chrono::milliseconds(2));

// For EXPECT_TRUE/ASSERT_TRUE: waitUntil with the condition's description in the failure message,
//   ASSERT_TRUE(WAIT_UNTIL(exists(path))) << "the page was written";
#define WAIT_UNTIL(condition) waitUntil([&] { return static_cast<bool>(condition); })
