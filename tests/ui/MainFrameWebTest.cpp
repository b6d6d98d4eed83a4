// The window's Help menu and its web page step.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/textctrl.h>

#include <string>
#include <vector>

#include "tests/support/HttpExchange.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/SourceClips.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"
#include "tests/ui/AnsweringPresenter.h"
#include "tests/ui/ScriptedPresenter.h"
#include "tests/ui/WindowTestSupport.h"
#include "ui/About.h"
#include "ui/DesktopUtilities.h"
#include "ui/mainFrame.h"

namespace {

// Keeps the error log's lines instead of showing them.
class CapturedLog : public wxLog {
public:
    CapturedLog() : previous_(wxLog::SetActiveTarget(this)) {}
    ~CapturedLog() override { wxLog::SetActiveTarget(previous_); }

    std::vector<wxString> errors;

protected:
    void DoLogTextAtLevel(wxLogLevel level, const wxString& text) override {
        if (level == wxLOG_Error) errors.push_back(text);
    }

private:
    wxLog* previous_;
};

class MainFrameWebTest : public ::testing::Test {
protected:
    void SetUp() override {
        presenter = &AnsweringPresenter::install();
        frame = new mainFrame(nullptr, ID_MAINFRAME, "Ardentcast Home Edition");
    }
    void TearDown() override {
        frame->Destroy();
        AnsweringPresenter::uninstall();
    }

    template <typename Control>
    Control* control(wxWindowID id) const {
        return dynamic_cast<Control*>(frame->FindWindow(id));
    }
    void menu(wxWindowID id) {
        wxCommandEvent event(wxEVT_MENU, id);
        frame->ProcessWindowEvent(event);
    }
    size_t aboutDialogs() const {
        size_t count = 0;
        for (wxWindow* child : frame->GetChildren()) {
            if (dynamic_cast<About*>(child) && !child->IsBeingDeleted()) ++count;
        }
        return count;
    }

    AnsweringPresenter* presenter = nullptr;
    mainFrame* frame = nullptr;
    TempDir temp;
};

TEST_F(MainFrameWebTest, AboutOpensOneMoreDialogPerChoice) {
    menu(ID_MENU_ABOUT);
    menu(ID_MENU_ABOUT);
    EXPECT_EQ(aboutDialogs(), 2u);
}

TEST_F(MainFrameWebTest, CheckForUpdatesAsksEveryTimeWithoutTouchingTheDay) {
    const std::string settings = temp.file("settings.ini");
    delete wxConfigBase::Set(
        new wxFileConfig("test_ui", "", settings, "", wxCONFIG_USE_LOCAL_FILE));
    wxConfigBase::Get(false)->Write("/General/CFU", "2007-05-23");

    menu(ID_MENU_CHECK_UPDATES);
    menu(ID_MENU_CHECK_UPDATES);

    EXPECT_EQ(presenter->questionCount(), 2u);
    EXPECT_EQ(wxConfigBase::Get(false)->Read("/General/CFU"), "2007-05-23");
    delete wxConfigBase::Set(nullptr);
}

// A finished job leaves its pages beside the output, made from the window's options and the
// largest picture of the jobs so far.
TEST(WindowJobWebPage, PageUsesTheWindowsOptionsAndTheSizeOfItsLastJob) {
    TempDir folder;
    PresenterScope presenter;
    WindowUnderTest window;
    // A 5:4 source: Modem and LoFi come out at 240 x 192 and 320 x 256.
    window.setText(ID_INPUT_PATH, clips::fiveByFour());
    window.setText(ID_OUTPUT_PATH, folder.file("party.acf"));
    window.setChecked(ID_HIFI, false);
    window.setChecked(ID_SHOW_VIDEO, false);  // no browser in a test

    const std::string programDirectory = ProgramDirectory();
    ASSERT_FALSE(fileExists(programDirectory + "/ardentcast.jar"));
    CapturedLog log;
    window.click(ID_ENCODE);
    ASSERT_FALSE(presenter->messages.empty());
    ASSERT_TRUE(presenter->messages[0].text.StartsWith("Finished Encoding"))
        << presenter->messages[0].text;

    const std::string page = readFile(folder.file("party.htm"));
    EXPECT_NE(page.find(" width=\"322\" height=\"274\" "), std::string::npos) << page;
    EXPECT_NE(page.find("<param name=\"VideoPath\" value=\"party.acf\">"), std::string::npos);
    EXPECT_NE(page.find("Stream: Modem, ADSL</p>"), std::string::npos);
    EXPECT_NE(page.find("ToolbarSkinPath"), std::string::npos);
    const std::string playerPage = readFile(folder.file("party-player.html"));
    EXPECT_NE(playerPage.find("controls playsinline style=\"width: 322px; height: 318px;\""),
              std::string::npos)
        << playerPage;
    // The build puts the browser player beside the test program, so it is copied.
    EXPECT_TRUE(fileExists(folder.file("ardentcast-player/ardentcast-player.js")));
    // Neither applet file lies beside the test program: both are reported, once each.
    ASSERT_EQ(log.errors.size(), 2u);
    EXPECT_TRUE(log.errors[0].Contains("ardentcast.jar"));
    EXPECT_TRUE(log.errors[1].Contains("ardentcast_tb1.jpg"));

    window.setChecked(ID_GRAPHIC_TOOLBAR, false);
    window.setChecked(ID_MODEM, false);
    log.errors.clear();
    presenter->clear();
    window.click(ID_ENCODE);
    ASSERT_FALSE(presenter->messages.empty());
    ASSERT_TRUE(presenter->messages[0].text.StartsWith("Finished Encoding"));
    const std::string second = readFile(folder.file("party.htm"));
    EXPECT_EQ(second.find("ToolbarSkinPath"), std::string::npos);
    EXPECT_NE(second.find("Stream: ADSL</p>"), std::string::npos);
    EXPECT_NE(second.find(" width=\"322\" height=\"274\" "), std::string::npos) << second;
    EXPECT_EQ(log.errors.size(), 1u);
}

// "Show video" after a finished job: the browser is started on a private page in the user's
// runtime folder, which leads to the player page served on 127.0.0.1 while the window lives; a
// browser that cannot start is said so, and its private page goes.
TEST(WindowJobWebPage, ShowVideoOpensTheServedPageThroughAPrivatePage) {
    TempDir folder;
    TempDir runtime;
    const ScopedVariable runtimeVariable("XDG_RUNTIME_DIR", runtime.path());
    PresenterScope presenter;
    WindowUnderTest window;
    window.setText(ID_INPUT_PATH, clips::small());
    window.setText(ID_OUTPUT_PATH, folder.file("clip.acf"));
    for (const bool browserStarts : {true, false}) {
        SCOPED_TRACE(browserStarts ? "a browser" : "no browser");
        presenter->browserStarts = browserStarts;
        presenter->opened.clear();
        presenter->clear();
        CapturedLog log;
        window.click(ID_ENCODE);
        ASSERT_FALSE(presenter->messages.empty());
        ASSERT_TRUE(presenter->messages[0].text.StartsWith("Finished Encoding"));

        ASSERT_EQ(presenter->opened.size(), 1u);
        const std::string opened = presenter->opened[0].utf8_string();
        ASSERT_EQ(opened.rfind("file://" + runtime.path() + "/", 0), 0u) << opened;
        const std::string page = opened.substr(std::string("file://").size());
        // Each line of the log comes with its time in front.
        std::vector<wxString> showErrors;
        for (const wxString& error : log.errors) {
            const int at = error.Find(": Cannot ");
            if (at != wxNOT_FOUND) showErrors.push_back(error.Mid(at + 2));
        }
        if (!browserStarts) {
            EXPECT_EQ(showErrors, std::vector<wxString>{
                                      "Cannot open the browser: no browser could be started."});
            EXPECT_FALSE(fileExists(page));
            continue;
        }
        EXPECT_TRUE(showErrors.empty());
        const std::string forwarding = readFile(page);
        const std::size_t from = forwarding.find("url=http://127.0.0.1:");
        ASSERT_NE(from, std::string::npos) << forwarding;
        const std::string address =
            forwarding.substr(from + 4, forwarding.find('"', from) - from - 4);
        EXPECT_EQ(address.substr(address.rfind('/')), "/clip-player.html");
        EXPECT_EQ(opened.find(address), std::string::npos)
            << "the secret stays off the command line";
        EXPECT_EQ(httpRequest(address).body, readFile(folder.file("clip-player.html")));
        EXPECT_TRUE(WAIT_UNTIL(!fileExists(page)))
            << "the private page stayed after the browser came";
    }
}

}  // namespace
