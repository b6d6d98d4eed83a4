#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/SourceClips.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMedia.h"
#include "tests/support/WaitUntil.h"

namespace {

// A fresh home, settings and runtime folder for one run of the program, as a new user has them.
struct FreshUser {
    TempDir root;
    std::string home = root.file("home");
    std::string config = root.file("config");
    std::string runtime = root.file("runtime");

    FreshUser() {
        for (const std::string& folder : {home, config, runtime}) {
            std::filesystem::create_directory(folder);
        }
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    }
    std::string environment() const {
        return "HOME='" + home + "' XDG_CONFIG_HOME='" + config + "' XDG_RUNTIME_DIR='" + runtime +
               "' ARDENTCAST_MESSAGES=stderr ";
    }
};

// Starts the program in the background for that user; messages go to standard error.
pid_t startProgram(const FreshUser& user, const std::string& errors,
                   const std::string& arguments = "") {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::string program = builtProgram("ardentcast");
        const std::string command = "exec env " + user.environment() + "'" + program + "' " +
                                    arguments + " 2>'" + errors + "'";
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// The lock is a file in the runtime folder, made once the program has started up. False when the
// program ended without it.
bool waitForLock(const FreshUser& user, pid_t pid) {
    bool locked = false;
    waitUntil([&] {
        for (const auto& entry : std::filesystem::directory_iterator(user.runtime)) {
            if (entry.path().filename().string().find('{') != std::string::npos) {
                locked = true;
                return true;
            }
        }
        int status;
        return ::waitpid(pid, &status, WNOHANG) == pid;
    });
    return locked;
}

void stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    int status;
    ::waitpid(pid, &status, 0);
}

TEST(SingleInstance, ASecondCopyIsRefusedAndTheFirstGoesOn) {
    FreshUser user;
    const std::string firstErrors = user.root.file("first.txt");
    const pid_t first = startProgram(user, firstErrors);
    ASSERT_TRUE(waitForLock(user, first)) << readFile(firstErrors);

    std::string output;
    const int status =
        runCommand(user.environment() + "'" + builtProgram("ardentcast") + "' 2>&1", &output);
    EXPECT_NE(status, 0);
    EXPECT_NE(output.find("Ardentcast is already running !"), std::string::npos) << output;

    int firstStatus;
    EXPECT_EQ(::waitpid(first, &firstStatus, WNOHANG), 0) << "the first copy still runs";
    stop(first);

    // The lock of a copy that was killed does not keep the next one out: it takes the lock.
    const std::string nextErrors = user.root.file("next.txt");
    const pid_t next = startProgram(user, nextErrors);
    EXPECT_TRUE(waitForLock(user, next)) << readFile(nextErrors);
    int nextStatus;
    EXPECT_EQ(::waitpid(next, &nextStatus, WNOHANG), 0) << readFile(nextErrors);
    stop(next);
}

std::vector<std::string> filesUnder(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_directory()) {
            files.push_back(std::filesystem::relative(entry.path(), folder).string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The settings go to the settings folder, the lock to the runtime folder, and nothing into the
// home folder; without a runtime folder the lock goes to the cache folder.
TEST(SingleInstance, SettingsAndLockGoToTheDesktopsFoldersOnly) {
    const std::string lockName = "{6F2C9A41-3B7E-4D05-9A8C-E1D47B20C5F3}";
    FreshUser user;
    const std::string errors = user.root.file("errors.txt");
    const pid_t program = startProgram(user, errors);
    ASSERT_TRUE(waitForLock(user, program)) << readFile(errors);
    // The day of the update question is stored before the question is asked.
    const std::string settings = user.config + "/ardentcast/ardentcast.conf";
    waitUntil([&] { return fileExists(settings); });
    stop(program);
    EXPECT_EQ(filesUnder(user.config), std::vector<std::string>{"ardentcast/ardentcast.conf"});
    EXPECT_NE(readFile(settings).find("CFU="), std::string::npos) << readFile(settings);
    EXPECT_EQ(filesUnder(user.runtime), std::vector<std::string>{lockName});
    // The toolkit may keep caches in folders of its own there (fonts); the program adds nothing.
    for (const auto& entry : std::filesystem::directory_iterator(user.home)) {
        EXPECT_TRUE(entry.is_directory()) << entry.path();
    }
    for (const std::string& file : filesUnder(user.home)) {
        EXPECT_EQ(file.find("rdentcast"), std::string::npos) << file;
        EXPECT_EQ(file.find(lockName), std::string::npos) << file;
    }

    // A runtime folder that is not there: the cache folder in the home folder takes the lock.
    std::filesystem::remove_all(user.runtime);
    const pid_t second = startProgram(user, errors);
    const std::string cacheLock = user.home + "/.cache/ardentcast/" + lockName;
    EXPECT_TRUE(waitUntil([&] { return fileExists(cacheLock); })) << readFile(errors);
    stop(second);
}

// The desktop entry starts the program with the file the user opened; it is probed as the
// source at once (this one is refused, so the window's message shows it was read).
TEST(SingleInstance, AFileGivenAtStartBecomesTheSource) {
    FreshUser user;
    const std::string errors = user.root.file("errors.txt");
    const std::string audioOnly = clips::audioOnly();
    const pid_t program = startProgram(user, errors, "'" + audioOnly + "'");
    const bool probed = waitUntil([&] {
        return readFile(errors).find("Unable to find any audio/video codec") != std::string::npos;
    });
    stop(program);
    EXPECT_TRUE(probed) << readFile(errors);
}

}  // namespace
