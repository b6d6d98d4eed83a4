// "Show video" as the window and the command line use it: the browser is sent to the page
// through a private page of the user's, which goes as soon as the browser has come through.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "preview/PagePreview.h"
#include "tests/support/HttpExchange.h"
#include "tests/support/PageFolder.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/WaitUntil.h"

namespace {

class PagePreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        const Expected<void> started = preview.start();
        ASSERT_TRUE(started) << started.reason();
    }

    // A launcher that records the address it was given.
    PagePreview::Launcher recorder(bool succeeds = true) {
        return [this, succeeds](const std::string& address) -> Expected<void> {
            launched.push_back(address);
            if (!succeeds) return Error{"no browser here"};
            return {};
        };
    }

    std::vector<std::string> outcomes() {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }

    PageFolder folder;
    TempDir runtime;
    ScopedVariable runtimeVariable{"XDG_RUNTIME_DIR", runtime.path()};
    std::vector<std::string> launched;
    std::mutex mutex;
    std::vector<std::string> seen;
    PagePreview preview{folder.video(), [this](const LoopbackFileServer::Outcome& outcome) {
                            std::lock_guard<std::mutex> lock(mutex);
                            seen.push_back(std::to_string(outcome.status) + " " + outcome.target);
                        }};
};

TEST_F(PagePreviewTest, TheBrowserGetsAPrivatePageThatLeadsToTheServer) {
    const Expected<void> opened = preview.openInBrowser(recorder());
    ASSERT_TRUE(opened) << opened.reason();
    ASSERT_EQ(launched.size(), 1u);
    const std::string& address = launched[0];
    const std::string page = preview.forwardingPagePath();
    EXPECT_EQ(address, "file://" + page);
    EXPECT_EQ(page.compare(0, runtime.path().size() + 1, runtime.path() + "/"), 0) << page;
    struct stat info;
    ASSERT_EQ(::stat(page.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(readFile(page), ForwardingPage::text(preview.pageAddress()));
    // The secret is in the private page, never in what the browser is started with.
    const std::size_t token = preview.pageAddress().find('/', std::string("http://").size()) + 1;
    const std::string secret = preview.pageAddress().substr(token, 32);
    EXPECT_EQ(address.find(secret), std::string::npos);

    // Other requests leave the page in place: only the browser's arrival on the page ends it.
    const std::string base = preview.pageAddress().substr(0, token + 33);
    EXPECT_EQ(httpRequest(preview.pageAddress(), "HEAD").status, 200);
    EXPECT_EQ(httpRequest(base + "clip.acf").status, 200);
    EXPECT_EQ(httpRequest(base + "notes.txt").status, 404);
    EXPECT_TRUE(fileExists(page));
    const HttpAnswer answer = httpRequest(preview.pageAddress());
    EXPECT_EQ(answer.body, "clip-player.html");
    EXPECT_TRUE(WAIT_UNTIL(!fileExists(page))) << "the private page stayed";
    EXPECT_EQ(preview.forwardingPagePath(), "");
    // Each answer is reported once its connection is done with, which may come after the client
    // has read it, so in any order.
    ASSERT_TRUE(WAIT_UNTIL(outcomes().size() == 4)) << outcomes().size() << " reports";
    std::vector<std::string> reported = outcomes();
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(reported, (std::vector<std::string>{"200 /clip-player.html", "200 /clip-player.html",
                                                  "200 /clip.acf", "404 /notes.txt"}));
}

TEST_F(PagePreviewTest, ThePrivatePageGoesWhenTheBrowserCannotStartOrThePreviewEnds) {
    const Expected<void> refused = preview.openInBrowser(recorder(false));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.reason(), "no browser here");
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_FALSE(fileExists(launched[0].substr(7)));

    auto other = std::make_unique<PagePreview>(folder.video());
    ASSERT_TRUE(other->start());
    ASSERT_TRUE(other->openInBrowser(recorder()));
    const std::string page = other->forwardingPagePath();
    EXPECT_TRUE(fileExists(page));
    other.reset();
    EXPECT_FALSE(fileExists(page));
}

TEST_F(PagePreviewTest, NoPrivateFolderNoBrowser) {
    const ScopedVariable noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    const ScopedVariable noCache("XDG_CACHE_HOME", std::nullopt);
    const ScopedVariable noHome("HOME", std::nullopt);
    const Expected<void> opened = preview.openInBrowser(recorder());
    ASSERT_FALSE(opened);
    EXPECT_TRUE(launched.empty());
    EXPECT_FALSE(opened.reason().empty());
}

}  // namespace
