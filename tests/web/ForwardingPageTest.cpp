// The page that takes the browser to the server's secret address: the user's alone, in a folder
// of theirs, gone with the object.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/support/ScopedVariable.h"
#include "tests/support/TempDir.h"
#include "web/ForwardingPage.h"

namespace {

// Gives the permission bits with setuid, setgid and sticky but without the file type. A path that
// stat fails on gives 0, so a match with 0600 also shows that the file exists.
mode_t modeOf(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(ForwardingPage, IsTheUsersAloneLeadsToTheAddressAndGoesWithTheObject) {
    const TempDir temp;
    // The & and the quote have a meaning in HTML, and the quote would end the attribute early.
    // They must appear as &amp; and &quot; in the page, while %20 stays as it is.
    const std::string address = "http://127.0.0.1:8080/0123abcd/my%20clip-player.html?a=1&b=\"";
    std::string reason;
    auto page = ForwardingPage::create(temp.path(), address, reason);
    ASSERT_TRUE(page) << reason;
    const std::string path = page->path();
    EXPECT_EQ(std::filesystem::path(path).parent_path(), temp.path());
    EXPECT_EQ(modeOf(path), 0600u);
    const std::string text = readFile(path);
    EXPECT_EQ(text, ForwardingPage::text(address));
    const std::string shown =
        "http://127.0.0.1:8080/0123abcd/my%20clip-player.html?a=1&amp;b=&quot;";
    // A delay of 0 takes the browser on at once; the link below serves where the refresh is not
    // followed.
    EXPECT_NE(text.find("<meta http-equiv=\"refresh\" content=\"0; url=" + shown + "\">"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<a href=\"" + shown + "\">"), std::string::npos) << text;
    EXPECT_EQ(page->fileAddress(), "file://" + path);
    // A second page does not take the first one's place.
    auto second = ForwardingPage::create(temp.path(), address, reason);
    ASSERT_TRUE(second) << reason;
    EXPECT_NE(second->path(), path);
    // Dropping the first object removes its own file and leaves the second page's in place.
    page.reset();
    EXPECT_FALSE(fileExists(path));
    EXPECT_TRUE(fileExists(second->path()));
}

TEST(ForwardingPage, FileAddressEncodesThePath) {
    const TempDir temp;
    std::filesystem::create_directory(temp.file("a b#c"));
    std::string reason;
    const auto page = ForwardingPage::create(temp.file("a b#c"), "http://127.0.0.1:1/t/p", reason);
    ASSERT_TRUE(page) << reason;
    EXPECT_EQ(page->fileAddress().find("/a%20b%23c/ardentcast-show-"),
              std::string("file://").size() + temp.path().size())
        << page->fileAddress();
}

TEST(ForwardingPage, FailsWithAReasonWhereItCannotBeWritten) {
    const TempDir temp;
    std::string reason;
    EXPECT_FALSE(ForwardingPage::create(temp.file("missing"), "http://x/", reason));
    EXPECT_NE(reason.find("missing"), std::string::npos) << reason;
    // An empty folder is what userFolder() gives when it finds none, so create has to refuse it
    // with a reason.
    EXPECT_FALSE(ForwardingPage::create("", "http://x/", reason));
    EXPECT_FALSE(reason.empty());
}

// The runtime folder when it is private; else a private folder of the user's cache.
TEST(ForwardingPage, UserFolderIsAlwaysPrivate) {
    const TempDir temp;
    std::filesystem::create_directory(temp.file("runtime"));
    ::chmod(temp.file("runtime").c_str(), 0700);
    std::filesystem::create_directory(temp.file("shared"));
    ::chmod(temp.file("shared").c_str(), 0755);
    std::filesystem::create_directory(temp.file("home"));
    struct Case {
        const char* name;
        std::optional<std::string> runtime;
        std::optional<std::string> cache;
        std::optional<std::string> home;
        std::string folder;
    };
    // The order is the runtime folder, then ardentcast in the cache folder, then .cache/ardentcast
    // in the home folder, then an empty text. A runtime folder counts when it is an absolute path,
    // exists and is closed to others: 0700 passes, while 0755 leaves 055 for group and others and
    // falls through to the cache.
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
        const ScopedVariable runtime("XDG_RUNTIME_DIR", c.runtime);
        const ScopedVariable cache("XDG_CACHE_HOME", c.cache);
        const ScopedVariable home("HOME", c.home);
        EXPECT_EQ(ForwardingPage::userFolder(), c.folder);
        if (!c.folder.empty()) {
            // The mask 077 covers the rights of group and others, none of which may be set.
            EXPECT_EQ(modeOf(c.folder) & 077, 0u);
        }
    }
}

}  // namespace
