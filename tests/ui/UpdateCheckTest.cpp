/*
 * Checks how the program asks about updates and starts its updater. UpdaterArguments builds the
 * command line, StartUpdaterIn runs webupdater from a given directory and closes the window by
 * force, AskForUpdate puts the question first, and CheckForUpdatesAtStartup asks once a day, with
 * the day kept under /General/CFU. AnsweringPresenter takes the place of the message boxes and
 * records what was shown. StartUpCheckTest adds a settings store of its own to the UpdaterTest
 * fixture.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/config.h>
#include <wx/datetime.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"
#include "tests/ui/AnsweringPresenter.h"
#include "ui/UpdateCheck.h"

namespace {

// A hidden main window that only notes how it was asked to close.
class WatchedWindow {
public:
    WatchedWindow() : frame_(new wxFrame(nullptr, wxID_ANY, "main")) {
        // The handler does not call Skip, so the frame's default handling, which would destroy it,
        // is not reached and the flags can be read after a forced close. CanVeto is false when
        // Close was called with force, which is how the two kinds are told apart.
        frame_->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
            closed = true;
            forced = !event.CanVeto();
        });
    }
    // A top-level window is released with Destroy, which puts the deletion off until its pending
    // events are handled, rather than with delete.
    ~WatchedWindow() { frame_->Destroy(); }
    wxWindow* get() const { return frame_; }

    bool closed = false;
    bool forced = false;

private:
    wxFrame* frame_;
};

// The test framework builds a new fixture for each test, so closed starts as false and the folder
// starts fresh. The presenter pointer is meant for use between SetUp and TearDown.
class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override { presenter = &AnsweringPresenter::install(); }
    void TearDown() override { AnsweringPresenter::uninstall(); }

    AnsweringPresenter* presenter = nullptr;
    WatchedWindow window;
    TempDir temp;
};

TEST(UpdaterArguments, AreBuiltInFixedOrderLeavingOutWhatIsEmpty) {
    struct Case {
        bool saveLog, restart;
        const char *xrc, *res, *xml, *uri;
        const char* expected;
    };
    // Each option brings its own leading blank, so the text can follow a program name directly,
    // and with nothing set it is empty. Values are quoted so that a blank inside one does not
    // split it.
    const Case cases[] = {
        {false, false, "", "", "", "", ""},
        {true, true, "webupdatedlg.xrc", "wxWebUpdateDlg", "webupdate_home.xml", "",
         " --savelog --restart --xrc=\"webupdatedlg.xrc\" --res=\"wxWebUpdateDlg\""
         " --xml=\"webupdate_home.xml\""},
        {true, true, "a.xrc", "Dlg", "b.xml", "https://u.example/x",
         " --savelog --restart --xrc=\"a.xrc\" --res=\"Dlg\" --xml=\"b.xml\""
         " --uri=\"https://u.example/x\""},
        {true, false, "", "", "", "", " --savelog"},
        {false, true, "", "", "", "", " --restart"},
        {false, false, "a.xrc", "", "", "", " --xrc=\"a.xrc\""},
        {false, false, "", "Dlg", "", "", " --res=\"Dlg\""},
        {false, false, "", "", "b.xml", "", " --xml=\"b.xml\""},
        {false, false, "", "", "", "https://u.example", " --uri=\"https://u.example\""},
        {false, true, "", "", "b.xml", "https://u.example",
         " --restart --xml=\"b.xml\" --uri=\"https://u.example\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UpdaterArguments(c.saveLog, c.restart, c.xrc, c.res, c.xml, c.uri), c.expected)
            << c.expected;
    }
}

// Writes a stand-in updater that records its working directory and arguments, one a line.
std::string installRecordingUpdater(const std::string& directory) {
    const std::string log = directory + "/updater.log";
    // The script notes its working directory first, then its arguments. It writes to
    // updater.log.tmp and renames that with mv, so a test that sees updater.log sees a complete
    // record. The quoted "$@" keeps an argument with blanks on one line.
    writeFile(directory + "/webupdater",
              "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" + log +
                  ".tmp' && mv '" + log + ".tmp' '" + log + "'\n");
    ::chmod((directory + "/webupdater").c_str(), 0755);
    return log;
}

// The updater's record, once it has been put in place whole.
std::vector<std::string> waitForLines(const std::string& path) {
    waitUntil([&] { return fileExists(path); });
    std::vector<std::string> lines;
    std::istringstream in(readFile(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_F(UpdaterTest, StartsFromItsDirectoryWithTheArgumentsThenClosesTheWindowByForce) {
    const std::string directory = temp.file("Program Files");  // a blank in the path
    ::mkdir(directory.c_str(), 0755);
    const std::string log = installRecordingUpdater(directory);

    const wxString arguments = UpdaterArguments(true, true, "webupdatedlg.xrc", "wxWebUpdateDlg",
                                                "webupdate_home.xml", "");
    EXPECT_TRUE(StartUpdaterIn(directory, arguments, window.get()));

    EXPECT_TRUE(window.closed);
    EXPECT_TRUE(window.forced);
    EXPECT_TRUE(presenter->shown.empty());
    const std::vector<std::string> expected = {directory,
                                               "--savelog",
                                               "--restart",
                                               "--xrc=webupdatedlg.xrc",
                                               "--res=wxWebUpdateDlg",
                                               "--xml=webupdate_home.xml"};
    // The updater runs on its own after the call has returned, hence the wait. The quotes around
    // the values are gone because they were used up when the command line was split:
    // --xrc="webupdatedlg.xrc" arrives as one argument without them.
    EXPECT_EQ(waitForLines(log), expected);
}

TEST_F(UpdaterTest, UpdaterThatCannotRunIsReportedAndTheWindowStaysOpen) {
    struct Case {
        const char* what;
        const char* content;  // null: no file at all
    };
    for (const Case& c : {Case{"missing", nullptr}, Case{"not executable", "#!/bin/sh\n"}}) {
        TempDir directory;
        if (c.content) writeFile(directory.file("webupdater"), c.content);
        // Both rows share the presenter, so its record is emptied for the count of one to hold.
        presenter->shown.clear();

        EXPECT_FALSE(StartUpdaterIn(directory.path(), " --restart", window.get())) << c.what;

        EXPECT_FALSE(window.closed) << c.what;
        ASSERT_EQ(presenter->shown.size(), 1u) << c.what;
        EXPECT_EQ(presenter->shown[0].caption, "Ardentcast Home Edition");
        EXPECT_EQ(presenter->shown[0].icon, MessagePresenter::Icon::Error);
        EXPECT_TRUE(presenter->shown[0].text.Contains(directory.file("webupdater"))) << c.what;
    }
}

TEST_F(UpdaterTest, YesLaunchesFromTheProgramDirectoryAndNoDoesNothing) {
    const wxString programDirectory =
        wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath();
    // The yes below counts on a failing start. With a webupdater beside the test program, that
    // program would be run.
    ASSERT_FALSE(wxFileExists(programDirectory + "/webupdater"));

    presenter->answer = false;
    AskForUpdate(window.get());
    ASSERT_EQ(presenter->shown.size(), 1u);
    EXPECT_EQ(presenter->shown[0].text, "Do you want to check if there is an update available ?");
    EXPECT_EQ(presenter->shown[0].caption, "Ardentcast update manager");
    EXPECT_TRUE(presenter->shown[0].question);

    presenter->answer = true;
    AskForUpdate(window.get());
    // The record goes on from the first call: shown[0] is the question answered no, shown[1] the
    // one answered yes, and shown[2] the error from the start that failed.
    ASSERT_EQ(presenter->shown.size(), 3u);
    EXPECT_FALSE(presenter->shown[2].question);
    EXPECT_TRUE(presenter->shown[2].text.Contains(programDirectory + "/webupdater"));
    EXPECT_FALSE(window.closed);
}

// A settings store of its own in a temporary folder, in place of the user's.
class StartUpCheckTest : public UpdaterTest {
protected:
    void SetUp() override {
        // The base goes first because the presenter set up there is used below.
        UpdaterTest::SetUp();
        settingsPath = temp.file("settings.ini");
        // Set returns the store that was current and leaves it to the caller, hence the delete.
        // wxCONFIG_USE_LOCAL_FILE limits the new store to the file in the temporary folder.
        delete wxConfigBase::Set(
            new wxFileConfig("test_ui", "", settingsPath, "", wxCONFIG_USE_LOCAL_FILE));
        presenter->answer = false;
        // Reads the entry while the question is being put, which is how a test can tell that the
        // day was stored before and not after the answer.
        presenter->onQuestion = [this] {
            valueWhileAsking = wxConfigBase::Get(false)->Read("/General/CFU", "(absent)");
        };
    }
    void TearDown() override {
        // Deleting a wxFileConfig writes its unsaved entries, so it has to happen while the
        // temporary folder exists. That folder is a member and goes after TearDown.
        delete wxConfigBase::Set(nullptr);
        UpdaterTest::TearDown();
    }

    // Get(false) does not create a default store when none is set, and "(absent)" tells a missing
    // entry from an empty one.
    wxString stored() const { return wxConfigBase::Get(false)->Read("/General/CFU", "(absent)"); }

    std::string settingsPath;
    wxString valueWhileAsking;
};

TEST_F(StartUpCheckTest, AsksOncePerDayAndStoresTheDayBeforeAsking) {
    struct Case {
        const char* before;  // null: never asked
        bool asks;
    };
    // Today is given as 2007-05-24. The day before and a missing entry lead to a question, the
    // same day does not, and 2006-05-24 does, so the year counts as well.
    for (const Case& c : {Case{"2007-05-23", true}, Case{nullptr, true}, Case{"2007-05-24", false},
                          Case{"2006-05-24", true}}) {
        const char* label = c.before ? c.before : "absent";
        wxConfigBase::Get(false)->DeleteEntry("/General/CFU");
        if (c.before) wxConfigBase::Get(false)->Write("/General/CFU", c.before);
        presenter->shown.clear();
        valueWhileAsking.clear();

        CheckForUpdatesAtStartup(window.get(), "2007-05-24");

        EXPECT_EQ(presenter->questionCount(), c.asks ? 1u : 0u) << label;
        EXPECT_EQ(stored(), "2007-05-24") << label;
        if (c.asks) {
            EXPECT_EQ(valueWhileAsking, "2007-05-24") << label;
        }
        // Looks at the file and not at the store: the call itself has to write the entry out,
        // without waiting for the store to be deleted.
        EXPECT_NE(readFile(settingsPath).find("CFU=2007-05-24"), std::string::npos) << label;
        EXPECT_FALSE(window.closed) << label;
    }
}

TEST_F(StartUpCheckTest, SecondStartOnTheSameDayIsQuiet) {
    const wxString before = wxDateTime::Now().Format("%Y-%m-%d");
    CheckForUpdatesAtStartup(window.get());
    CheckForUpdatesAtStartup(window.get());
    const wxString after = wxDateTime::Now().Format("%Y-%m-%d");

    // The stored day is taken between the two readings of the clock, so it matches one of them
    // even when midnight passes during the test.
    EXPECT_TRUE(stored() == before || stored() == after) << stored();
    EXPECT_EQ(presenter->questionCount(), before == after ? 1u : 2u);
}

TEST_F(StartUpCheckTest, CheckForUpdatesAsksEveryTimeAndLeavesTheDayAlone) {
    // An older day is put in first. AskForUpdate neither goes by it nor replaces it, so both calls
    // ask and the entry stays.
    wxConfigBase::Get(false)->Write("/General/CFU", "2007-05-23");
    AskForUpdate(window.get());
    AskForUpdate(window.get());
    EXPECT_EQ(presenter->questionCount(), 2u);
    EXPECT_EQ(stored(), "2007-05-23");
}

}  // namespace
