#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/TempDir.h"
#include "tests/support/TestMedia.h"

namespace {

// Starts the program in the background with its own home folder; messages go to standard error.
pid_t startProgram(const std::string& home, const std::string& errors) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("ARDENTCAST_MESSAGES", "stderr", 1);
        const std::string program = builtProgram("ardentcast");
        const std::string command = "exec '" + program + "' 2>'" + errors + "'";
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// The lock is a file in the home folder, made once the program has started up.
bool waitForLock(const std::string& home, pid_t pid) {
    for (int i = 0; i < 200; ++i) {
        for (const auto& entry : std::filesystem::directory_iterator(home)) {
            if (entry.path().filename().string().find('{') != std::string::npos) return true;
        }
        int status;
        if (::waitpid(pid, &status, WNOHANG) == pid) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    int status;
    ::waitpid(pid, &status, 0);
}

TEST(SingleInstance, ASecondCopyIsRefusedAndTheFirstGoesOn) {
    TempDir home;
    const pid_t first = startProgram(home.path(), home.file("first.txt"));
    ASSERT_TRUE(waitForLock(home.path(), first)) << readFile(home.file("first.txt"));

    std::string output;
    const int status = runCommand("HOME='" + home.path() + "' ARDENTCAST_MESSAGES=stderr '" +
                                      builtProgram("ardentcast") + "' 2>&1",
                                  &output);
    EXPECT_NE(status, 0);
    EXPECT_NE(output.find("Ardentcast is already running !"), std::string::npos) << output;

    int firstStatus;
    EXPECT_EQ(::waitpid(first, &firstStatus, WNOHANG), 0) << "the first copy still runs";
    stop(first);

    // The lock of a copy that was killed does not keep the next one out.
    const pid_t next = startProgram(home.path(), home.file("next.txt"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    int nextStatus;
    EXPECT_EQ(::waitpid(next, &nextStatus, WNOHANG), 0) << readFile(home.file("next.txt"));
    stop(next);
}

}  // namespace
