/*
 * Starts a program through fork and execve and follows it to its end with waitpid. The constructor
 * prepares arguments, environment and files, and both waitFor() and the destructor learn through
 * running() and reap() whether the child still lives. reap() is the one place that records how it
 * ended, so the exit status and signal are set only after one of these calls has seen the end.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "tests/support/TempDir.h"

extern char** environ;

namespace {

// The sanitizers end a program with status 1 by default, which a test of exit statuses would
// take for a job that failed; a status of its own makes their reports fail the test.
std::vector<std::string> sanitizerEnvironment() {
    std::vector<std::string> variables;
    bool seen[3] = {false, false, false};
    const char* names[3] = {"ASAN_OPTIONS=", "UBSAN_OPTIONS=", "TSAN_OPTIONS="};
    for (char** variable = environ; *variable; ++variable) {
        std::string text = *variable;
        for (int i = 0; i < 3; ++i) {
            if (text.rfind(names[i], 0) == 0) {
                // Options already set are kept: "ASAN_OPTIONS=detect_leaks=0" becomes
                // "ASAN_OPTIONS=detect_leaks=0:exitcode=86".
                text += ":exitcode=86";
                seen[i] = true;
            }
        }
        variables.push_back(text);
    }
    for (int i = 0; i < 3; ++i) {
        if (!seen[i]) variables.push_back(std::string(names[i]) + "exitcode=86");
    }
    return variables;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& outputFolder)
    : outPath_(outputFolder + "/child.out"), errPath_(outputFolder + "/child.err") {
    // Everything the child needs is made before fork: only async-signal-safe calls after it.
    std::vector<std::string> environment = sanitizerEnvironment();
    std::vector<char*> envp;
    // The pointers lead into the strings of environment, which must stay unchanged until execve
    // has read them.
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // dup2 gives descriptors 0 to 2 without the close-on-exec flag, so the program keeps those
    // three while these originals close.
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in >= 0 && out >= 0 && err >= 0) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in, STDIN_FILENO);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(err, STDERR_FILENO);
            // The test runner may have blocked or ignored the signals the child is sent.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            ::signal(SIGINT, SIG_DFL);
            ::signal(SIGTERM, SIG_DFL);
            ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
    }
    // Only the parent gets here, as the child either becomes the program or exits with 127.
    for (int fd : {in, out, err}) {
        if (fd >= 0) ::close(fd);
    }
}

ChildProcess::~ChildProcess() {
    if (running()) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
}

void ChildProcess::signal(int number) {
    if (running()) ::kill(pid_, number);
}

// Without block, waitpid returns 0 while the child runs, which gives false. A successful call uses
// up the child's status, so it must not be repeated.
bool ChildProcess::reap(bool block) {
    int status = 0;
    const pid_t result = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    if (result != pid_) return false;
    if (WIFEXITED(status)) {
        exitStatus_ = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        signal_ = WTERMSIG(status);
    }
    ended_ = true;  // never signalled again: the number may be reused
    return true;
}

// Not a plain query: it collects a child that has just ended. A failed fork leaves pid_ at -1 and
// counts as not running.
bool ChildProcess::running() {
    return pid_ > 0 && !ended_ && !reap(false);
}

// Looks every 10 ms, and at least once even with a limit of zero. A killed child is reaped before
// the return, so terminatingSignal() then tells how it ended.
bool ChildProcess::waitFor(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            reap(true);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string ChildProcess::standardOutput() const {
    return readFile(outPath_);
}

std::string ChildProcess::standardError() const {
    return readFile(errPath_);
}
