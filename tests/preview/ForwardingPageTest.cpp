// The page that takes the browser to the server's secret address: the user's alone, in a folder
// of theirs, gone with the object.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "preview/ForwardingPage.h"
#include "tests/support/TempDir.h"

namespace {

mode_t modeOf(const std::string& path) {
    struct stat info;
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100600
    // becomes 0600. A path that cannot be examined gives 0, which no expected mode here equals.
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(ForwardingPage, IsTheUsersAloneLeadsToTheAddressAndGoesWithTheObject) {
    const TempDir temp;
    // Holds an ampersand and a double quote, which have to be escaped inside an HTML attribute,
    // and a %20, which has to stay as it is.
    const std::string address = "http://127.0.0.1:8080/0123abcd/my%20clip-player.html?a=1&b=\"";
    auto created = ForwardingPage::create(temp.path(), address);
    ASSERT_TRUE(created) << created.reason();
    // Taken out of the result so that reset() below can end the object at a chosen moment.
    std::unique_ptr<ForwardingPage> page = std::move(*created);
    const std::string path = page->path();
    EXPECT_EQ(std::filesystem::path(path).parent_path(), temp.path());
    EXPECT_EQ(modeOf(path), 0600u);
    const std::string text = readFile(path);
    EXPECT_EQ(text, ForwardingPage::text(address));
    const std::string shown =
        "http://127.0.0.1:8080/0123abcd/my%20clip-player.html?a=1&amp;b=&quot;";
    EXPECT_NE(text.find("<meta http-equiv=\"refresh\" content=\"0; url=" + shown + "\">"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<a href=\"" + shown + "\">"), std::string::npos) << text;
    EXPECT_EQ(page->fileAddress(), "file://" + path);
    // A second page does not take the first one's place.
    auto second = ForwardingPage::create(temp.path(), address);
    ASSERT_TRUE(second) << second.reason();
    // Same folder and same address, so only the file's name can keep the two pages apart.
    EXPECT_NE((*second)->path(), path);
    // Destroying the object deletes its own file and leaves the other page's in place.
    page.reset();
    EXPECT_FALSE(fileExists(path));
    EXPECT_TRUE(fileExists((*second)->path()));
}

TEST(ForwardingPage, FileAddressEncodesThePath) {
    const TempDir temp;
    std::filesystem::create_directory(temp.file("a b#c"));
    const auto page = ForwardingPage::create(temp.file("a b#c"), "http://127.0.0.1:1/t/p");
    ASSERT_TRUE(page) << page.reason();
    EXPECT_EQ((*page)->fileAddress().find("/a%20b%23c/ardentcast-show-"),
              std::string("file://").size() + temp.path().size())
        << (*page)->fileAddress();
}

TEST(ForwardingPage, FailsWithAReasonWhereItCannotBeWritten) {
    const TempDir temp;
    // The folder is not created on demand, and the reason names the path so that the user can tell
    // which one failed.
    const auto inMissing = ForwardingPage::create(temp.file("missing"), "http://x/");
    ASSERT_FALSE(inMissing);
    EXPECT_NE(inMissing.reason().find("missing"), std::string::npos) << inMissing.reason();
    const auto nowhere = ForwardingPage::create("", "http://x/");
    ASSERT_FALSE(nowhere);
    EXPECT_FALSE(nowhere.reason().empty());
}

}  // namespace
