// The folder for the user's private short-lived files: never one that others may enter.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "preview/UserRuntimeFolder.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TempDir.h"

namespace {

// Keeps the permission bits together with the set-id and sticky bits; 0 when stat fails.
mode_t modeOf(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The runtime folder when it is private; else a private folder of the user's cache.
TEST(UserRuntimeFolder, IsAlwaysPrivate) {
    const TempDir temp;
    // The mode of a new folder depends on the umask, so chmod then sets the exact one for both
    // runtime folders.
    std::filesystem::create_directory(temp.file("runtime"));
    ::chmod(temp.file("runtime").c_str(), 0700);
    std::filesystem::create_directory(temp.file("shared"));
    ::chmod(temp.file("shared").c_str(), 0755);
    std::filesystem::create_directory(temp.file("home"));
    // An empty optional stands for a variable that is not set, and an empty folder for no folder
    // to be had.
    struct Case {
        const char* name;
        std::optional<std::string> runtime;
        std::optional<std::string> cache;
        std::optional<std::string> home;
        std::string folder;
    };
    // The runtime folder comes first, then the cache folder, then .cache under the home folder. A
    // runtime value that is shared, relative or missing is passed over and not an error.
    const Case cases[] = {
        {"a private runtime folder", temp.file("runtime"), temp.file("cache"), temp.file("home"),
         temp.file("runtime")},
        {"a runtime folder others may enter", temp.file("shared"), temp.file("cache"),
         temp.file("home"), temp.file("cache/ardentcast")},
        {"a relative runtime folder", std::string("runtime"), temp.file("cache"), temp.file("home"),
         temp.file("cache/ardentcast")},
        {"a missing runtime folder", temp.file("gone"), temp.file("cache"), temp.file("home"),
         temp.file("cache/ardentcast")},
        {"no runtime folder and no cache", std::nullopt, std::nullopt, temp.file("home"),
         temp.file("home/.cache/ardentcast")},
        {"nothing at all", std::nullopt, std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These need names: an unnamed temporary would be destroyed at the end of its own
        // statement, before path() reads the environment.
        const ScopedVariable runtime("XDG_RUNTIME_DIR", c.runtime);
        const ScopedVariable cache("XDG_CACHE_HOME", c.cache);
        const ScopedVariable home("HOME", c.home);
        EXPECT_EQ(UserRuntimeFolder::path(), c.folder);
        if (!c.folder.empty()) {
            // The mask 077 leaves the bits of group and others: 0700 gives 0, while 0755 would
            // give 055 and fail.
            EXPECT_EQ(modeOf(c.folder) & 077, 0u);
        }
    }
}

}  // namespace
