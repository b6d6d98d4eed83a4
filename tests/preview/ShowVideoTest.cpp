// "Show video" in one call: the page's files served, the browser started on a private page that
// leads there, the server of the output shown last kept for the same output and replaced for
// another.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "preview/ShowVideo.h"
#include "tests/support/HttpExchange.h"
#include "tests/support/PageFolder.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TempDir.h"

namespace {

class ShowVideoTest : public ::testing::Test {
protected:
    // A launcher that records the address it was given, and succeeds or not.
    ShowVideo::Launcher recorder(bool succeeds = true) {
        return [this, succeeds](const std::string& address) -> Expected<void> {
            launched.push_back(address);
            if (!succeeds) return Error{"no browser here"};
            return {};
        };
    }

    PageFolder folder;
    PageFolder otherFolder;
    TempDir runtime;
    ScopedVariable runtimeVariable{"XDG_RUNTIME_DIR", runtime.path()};
    std::vector<std::string> launched;
    ShowVideo show;
};

TEST_F(ShowVideoTest, ServesThePageAndSendsTheBrowserThereThroughAPrivatePage) {
    const auto shown = show.show(folder.video(), recorder());
    ASSERT_TRUE(shown) << shown.reason();
    EXPECT_TRUE(shown->browser);
    EXPECT_EQ(httpRequest(shown->pageAddress).body, "clip-player.html");
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].rfind("file://" + runtime.path() + "/", 0), 0u) << launched[0];
    EXPECT_EQ(launched[0].find(shown->pageAddress), std::string::npos)
        << "the secret stays off the browser's command line";
}

// Shown again, the same output keeps its server and address, so a browser still playing it goes
// on; another output gets a server of its own, and the old one stops.
TEST_F(ShowVideoTest, KeepsTheServerForTheSameOutputAndReplacesItForAnother) {
    const auto first = show.show(folder.video(), recorder());
    ASSERT_TRUE(first) << first.reason();
    const auto again = show.show(folder.video(), recorder());
    ASSERT_TRUE(again) << again.reason();
    EXPECT_EQ(again->pageAddress, first->pageAddress);
    EXPECT_EQ(launched.size(), 2u) << "the browser is opened every time";

    const auto other = show.show(otherFolder.video(), recorder());
    ASSERT_TRUE(other) << other.reason();
    EXPECT_NE(other->pageAddress, first->pageAddress);
    EXPECT_EQ(httpRequest(other->pageAddress).status, 200);
    EXPECT_EQ(httpRequest(first->pageAddress).status, 0) << "the old server still answers";
}

TEST_F(ShowVideoTest, WhatCannotBeDoneIsSaidWithItsReason) {
    struct Case {
        const char* name;
        bool serves;       // the output's page can be served
        bool withBrowser;  // a launcher is given
        bool browserStarts;
        const char* reason;  // part of the error's reason; empty for none
    };
    const Case cases[] = {
        {"served, no browser asked for", true, false, false, ""},
        {"served, the browser cannot start", true, true, false, "no browser here"},
        {"the folder is gone", false, true, true, "cannot open the folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        launched.clear();
        TempDir empty;
        const std::string output = c.serves ? folder.video() : empty.file("gone/clip.acf");
        const auto shown =
            show.show(output, c.withBrowser ? recorder(c.browserStarts) : ShowVideo::Launcher());
        ASSERT_EQ(static_cast<bool>(shown), c.serves);
        if (!c.serves) {
            EXPECT_NE(shown.reason().find(c.reason), std::string::npos) << shown.reason();
            EXPECT_TRUE(launched.empty()) << "no browser for a page that is not served";
            continue;
        }
        EXPECT_EQ(httpRequest(shown->pageAddress).status, 200);
        EXPECT_EQ(static_cast<bool>(shown->browser), !c.withBrowser);
        if (!shown->browser) {
            EXPECT_EQ(shown->browser.reason(), c.reason);
        }
        EXPECT_EQ(launched.size(), c.withBrowser ? 1u : 0u);
        EXPECT_EQ(folderEntries(runtime.path()), std::vector<std::string>{})
            << "no private page is left for a browser that never came";
    }
}

}  // namespace
