#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// A program run as a child process with no standard input and its standard output and error
// kept in files, so a test can signal it, wait for it with a hang limit and read what it said.
// A child still running when the object goes away is killed. A sanitizer report in the child
// ends it with status 86.
class ChildProcess {
public:
    // Starts program with arguments; outputFolder receives the two output files.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& outputFolder);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void signal(int number);
    // Waits at most limit for the child to end; false (the child killed) when it did not.
    bool waitFor(std::chrono::milliseconds limit);
    bool running();
    // Once ended: the exit status, or -1 when a signal ended it (then terminatingSignal()).
    int exitStatus() const { return exitStatus_; }
    int terminatingSignal() const { return signal_; }
    std::string standardOutput() const;
    std::string standardError() const;

private:
    bool reap(bool block);

    pid_t pid_ = -1;
    bool ended_ = false;
    int exitStatus_ = -1;
    int signal_ = 0;
    std::string outPath_;
    std::string errPath_;
};
