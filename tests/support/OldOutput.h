#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/TempDir.h"

// What a command-line job that does not finish must leave alone: the file the user already had.

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kSlowdown = 8;
#else
constexpr int kSlowdown = 1;
#endif
// Far beyond any run on a busy machine: reaching it means the program would never end.
constexpr std::chrono::milliseconds hangLimit = std::chrono::seconds(60) * kSlowdown;

constexpr char kOldOutput[] = "the file the user had before this job\n";

inline void expectOldOutput(const std::string& path) {
    const std::string bytes = readFile(path);
    EXPECT_TRUE(bytes == kOldOutput)
        << "the old output is gone or changed: " << path << " holds " << bytes.size() << " bytes";
}
