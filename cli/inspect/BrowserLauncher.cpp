/*
 * Starts xdg-open as a separate process and later picks up its exit status without waiting for it.
 * The process id is the only state: it is positive while an opener is still to be collected and -1
 * otherwise. A successful launch says only that the opener started, so a caller must call
 * collect() afterwards, repeatedly if need be, to learn whether a browser could be opened.
 */
#include "cli/inspect/BrowserLauncher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>

#include "cli/CancelSignals.h"

extern char** environ;

namespace {

constexpr char kOpener[] = "xdg-open";

// Closes the spawn attributes and file actions whatever happens.
struct SpawnSettings {
    // These must outlive the posix_spawnp call that reads them, so launch() keeps the object on
    // its stack until it returns.
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    SpawnSettings() {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

}  // namespace

BrowserLauncher::~BrowserLauncher() {
    (void)collect();
}

Expected<void> BrowserLauncher::launch(const std::string& address) {
    (void)collect();
    SpawnSettings settings;
    sigset_t none;
    sigemptyset(&none);
    const sigset_t watched = CancelSignals::watchedSignals();
    posix_spawnattr_setsigmask(&settings.attributes, &none);
    // Signals ignored here would stay ignored across exec, so the watched ones go back to their
    // default action as well as being unblocked.
    posix_spawnattr_setsigdefault(&settings.attributes, &watched);
    posix_spawnattr_setflags(&settings.attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_addopen(&settings.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&settings.actions, 1, "/dev/null", O_WRONLY, 0);
    // Comes after descriptor 1 is opened, because file actions run in order and 2 copies whatever
    // 1 is by then.
    posix_spawn_file_actions_adddup2(&settings.actions, 1, 2);
    std::string program = kOpener;
    // The argument array takes pointers to non-const characters, hence the writable copies.
    std::string argument = address;
    char* arguments[] = {program.data(), argument.data(), nullptr};
    const int error =
        posix_spawnp(&pid_, kOpener, &settings.actions, &settings.attributes, arguments, environ);
    if (error == 0) return {};
    // The id is not specified after a failed spawn, and collect() must not wait on it.
    pid_ = -1;
    if (error == ENOENT)
        return Error{std::string(kOpener) + " is not installed (package xdg-utils)"};
    return Error{std::string("cannot start ") + kOpener + ": " + std::strerror(error)};
}

Expected<void> BrowserLauncher::collect() {
    if (pid_ <= 0) return {};
    int status = 0;
    // WNOHANG makes waitpid return 0 while the opener still runs, which counts as success for now.
    const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
    if (ended == 0) return {};
    // Forgotten once collected, as the system may give the number to another process. A failure is
    // therefore reported once, and later calls return success.
    pid_ = -1;
    if (ended < 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) return {};
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) return Error{"no browser was found"};
    if (WIFEXITED(status)) {
        return Error{std::string(kOpener) + " could not open the browser (status " +
                     std::to_string(WEXITSTATUS(status)) + ")"};
    }
    return Error{std::string(kOpener) + " ended by signal " + std::to_string(WTERMSIG(status))};
}
