/*
 * Runs real encoding jobs from the main window and checks the questions, messages, progress and
 * files that come of them. A click on Encode through window.click comes back only when the job is
 * over, so whatever has to happen during a job is done by a JobWatcher timer made before the
 * click. The watcher records what the window shows and can post a click or try to close the
 * window; the test compares the records afterwards.
 */
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/timer.h>

#include <set>

#include "tests/support/SourceClips.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMedia.h"
#include "tests/support/WaitUntil.h"
#include "tests/ui/WindowTestSupport.h"

namespace {

using Icon = MessagePresenter::Icon;

std::string shortClip() {
    return clips::vga(8);
}

// Long enough that a cancel always lands while the job runs.
std::string longClip() {
    return clips::vga(20);
}

// Looks at the window while a job runs, from inside the job's polling loop.
class JobWatcher : public wxTimer {
public:
    JobWatcher(WindowUnderTest& window, std::function<void(JobWatcher&)> onTick = {})
        : window_(window), onTick_(std::move(onTick)) {
        // Ticking begins at once, so the watcher has to exist before the click that starts the
        // job. Whatever onTick captures must be declared before the watcher, so that the timer is
        // destroyed first.
        Start(50);
    }
    ~JobWatcher() override { Stop(); }
    void Notify() override {
        // Ticks outside a job are ignored, so the records hold nothing of the idle window.
        if (!window_->IsJobRunning()) return;
        ++ticks;
        statuses.insert(window_.label(ID_STATUS).ToStdString());
        gaugeValues.insert(window_.control<wxGauge>(ID_GAUGE)->GetValue());
        buttonLabels.insert(window_.label(ID_ENCODE).ToStdString());
        // Stays true once set: a single tick with the menu enabled is enough to fail the test.
        fileMenuEnabled = fileMenuEnabled || window_->GetMenuBar()->IsEnabledTop(0);
        // Comes last, so this tick's readings are taken before the callback can change the window.
        if (onTick_) onTick_(*this);
    }

    int ticks = 0;
    // Sets drop repeated values, so their size tells how many different states were seen, not how
    // many ticks there were.
    std::set<std::string> statuses;
    std::set<int> gaugeValues;
    std::set<std::string> buttonLabels;
    bool fileMenuEnabled = false;

private:
    WindowUnderTest& window_;
    std::function<void(JobWatcher&)> onTick_;
};

// A window with a source and an output in a folder of its own chosen.
class JobControl : public ::testing::Test {
protected:
    // The output's path.
    std::string prepare(const std::string& source, const std::string& outputName) {
        const std::string output = folder.file(outputName);
        window.setText(ID_INPUT_PATH, source);
        window.setText(ID_OUTPUT_PATH, output);
        return output;
    }

    // Members are destroyed in reverse order: the window first, then the presenter it reports to,
    // and last the folder its output went to.
    TempDir folder;
    PresenterScope presenter;
    WindowUnderTest window;
};

void postClick(WindowUnderTest& window, int id) {
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(window.control<wxButton>(id));
    // The click is queued as a copy and handled after the timer callback has returned. Processing
    // it on the spot would open the question inside the callback.
    wxPostEvent(window.control<wxButton>(id), event);
}

// What the window must show after a job, however it ended: no progress, no times, the Encode label
// back and the first menu enabled again.
void expectIdleDisplay(WindowUnderTest& window) {
    EXPECT_FALSE(window->IsJobRunning());
    EXPECT_EQ(window.label(ID_ENCODE), "Encode");
    EXPECT_EQ(window.label(ID_STATUS), "Stream 0 of 0:Done 0 %");
    EXPECT_EQ(window.control<wxGauge>(ID_GAUGE)->GetValue(), 0);
    EXPECT_EQ(window.label(ID_ELAPSED), "00:00:00");
    EXPECT_EQ(window.label(ID_REMAINING), "00:00:00");
    EXPECT_TRUE(window->GetMenuBar()->IsEnabledTop(0));
}

TEST_F(JobControl, EncodesFromTheWindowWithMovingProgress) {
    const std::string output = prepare(shortClip(), "job.acf");
    window.setChecked(ID_GENERATE_HTML, false);
    // Anything recorded while the window was being set up is dropped, so the exact counts below
    // cover the job alone.
    presenter->clear();
    JobWatcher watcher(window);

    window.click(ID_ENCODE);

    ASSERT_EQ(presenter->messages.size(), 1u) << presenter->messages[0].text;
    const auto& shown = presenter->messages[0];
    EXPECT_TRUE(shown.text.StartsWith("Finished Encoding    \n\nTotal Time:")) << shown.text;
    // Each ? stands for one character, so hours, minutes and seconds must have two characters
    // each.
    EXPECT_TRUE(shown.text.Matches("*Total Time:??:??:??")) << shown.text;
    EXPECT_EQ(shown.caption, "Ardentcast Home Edition");
    EXPECT_EQ(shown.icon, Icon::Information);
    EXPECT_EQ(presenter->questions, std::vector<wxString>{"Start encoding ?"});

    EXPECT_GT(watcher.ticks, 0);
    int progressTexts = 0;
    for (const std::string& status : watcher.statuses) {
        // Before the first poll the page still shows the idle text.
        if (status.rfind("Stream 0 of 0", 0) == 0) continue;
        // The 3 agrees with the three profiles looked for in the file's listing below: Modem, LoFi
        // and HiFi.
        EXPECT_TRUE(wxString(status).Matches("Stream ? of 3: Done * %")) << status;
        ++progressTexts;
    }
    // Repeated texts were dropped by the set, so two entries mean that the text really changed.
    EXPECT_GE(progressTexts, 2) << "the status moved during the job";
    // The set is sorted, so its last element is the highest gauge value seen.
    EXPECT_GT(*watcher.gaugeValues.rbegin(), 0);
    EXPECT_EQ(watcher.buttonLabels, std::set<std::string>{"Cancel"});
    EXPECT_FALSE(watcher.fileMenuEnabled);
    expectIdleDisplay(window);

    // The command sends its error output to the same place as its listing, so a failure shows the
    // reason.
    std::string listing;
    ASSERT_EQ(
        runCommand("'" + builtProgram("ardentcast-inspect") + "' '" + output + "' 2>&1", &listing),
        0)
        << listing;
    for (const char* profile : {"Modem", "LoFi", "HiFi"}) {
        EXPECT_NE(listing.find(profile), std::string::npos) << listing;
    }

    // A second job may follow at once, with the worker of the first gone.
    presenter->clear();
    window.setChecked(ID_LOFI, false);
    window.setChecked(ID_HIFI, false);
    // The first job's file is still there, so this start asks a second question, and both need a
    // yes.
    presenter->answer = [](const wxString&) { return true; };
    window.click(ID_ENCODE);
    EXPECT_EQ(presenter->questions,
              (std::vector<wxString>{"Start encoding ?",
                                     "Output video file already exists: overwrite it ?"}));
    ASSERT_EQ(presenter->messages.size(), 1u);
    EXPECT_TRUE(presenter->messages[0].text.StartsWith("Finished Encoding"));
    EXPECT_TRUE(fileExists(output));
}

TEST_F(JobControl, CancelStopsTheJobAndLeavesNoFile) {
    const std::string output = prepare(longClip(), "cancelled.acf");
    presenter->clear();
    bool asked = false;
    JobWatcher watcher(window, [&](JobWatcher&) {
        // The flag lets one click through. Another would ask to cancel again, and the list below
        // allows that question once.
        if (!asked) postClick(window, ID_ENCODE);
        asked = true;
    });

    window.click(ID_ENCODE);

    EXPECT_EQ(presenter->questions,
              (std::vector<wxString>{"Start encoding ?", "Cancel encoding ?"}));
    ASSERT_EQ(presenter->messages.size(), 1u);
    EXPECT_EQ(presenter->messages[0].text, "Encoding Canceled");
    EXPECT_EQ(presenter->messages[0].caption, "Ardentcast Home Edition");
    EXPECT_EQ(presenter->messages[0].icon, Icon::Information);
    EXPECT_FALSE(fileExists(output));
    // The page named after the output must not be left behind either.
    EXPECT_FALSE(fileExists(folder.file("cancelled.htm")));
    expectIdleDisplay(window);
}

TEST_F(JobControl, CancelAnsweredNoLetsTheJobGoOn) {
    const std::string output = prepare(shortClip(), "kept.acf");
    window.setChecked(ID_LOFI, false);
    window.setChecked(ID_HIFI, false);
    window.setChecked(ID_GENERATE_HTML, false);
    presenter->clear();
    // Yes to the start and no to everything else, so the question about cancelling is refused and
    // the job runs to its end.
    presenter->answer = [](const wxString& question) { return question == "Start encoding ?"; };
    bool asked = false;
    JobWatcher watcher(window, [&](JobWatcher&) {
        if (!asked) postClick(window, ID_ENCODE);
        asked = true;
    });

    window.click(ID_ENCODE);

    EXPECT_EQ(presenter->questions,
              (std::vector<wxString>{"Start encoding ?", "Cancel encoding ?"}));
    ASSERT_EQ(presenter->messages.size(), 1u);
    EXPECT_TRUE(presenter->messages[0].text.StartsWith("Finished Encoding"));
    EXPECT_TRUE(fileExists(output));
}

TEST_F(JobControl, RefusesToCloseWhileAJobRuns) {
    const std::string output = prepare(longClip(), "veto.acf");
    presenter->clear();
    int closeAttempts = 0;
    bool closedDuringJob = false;
    JobWatcher watcher(window, [&](JobWatcher&) {
        // The counter is compared before it is raised: the first tick sees 0 and goes on, and
        // later ones return here.
        if (closeAttempts++ > 0) return;
        // Close returns false when the window refuses to close.
        closedDuringJob = window->Close();
        // Not even a forced close may take the window from under its job.
        window->Close(true);
        // Cancels the job, so that the long clip need not be encoded to its end.
        postClick(window, ID_ENCODE);
    });

    window.click(ID_ENCODE);

    EXPECT_EQ(closeAttempts > 0, true);
    EXPECT_FALSE(closedDuringJob);
    // Destroying a top-level window only puts it on a list for later deletion, so a close that
    // slipped through would show up here.
    EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(window.get()));
    ASSERT_EQ(presenter->messages.size(), 1u);
    EXPECT_EQ(presenter->messages[0].text, "Encoding Canceled");

    // After the job the close box closes the window.
    EXPECT_TRUE(window->Close());
    EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(window.get()));
    processPendingWork();
    window.closed();
}

// Between the yes to "Start encoding ?" and the session the job's source is probed off the
// window's thread; a window closed meanwhile closes, and no job follows, even when the probe's
// finding is already waiting among the window's events.
TEST_F(JobControl, ClosingWhileTheStartProbesItsSourceDropsTheStart) {
    const std::string output = prepare(shortClip(), "dropped.acf");
    presenter->clear();

    wxCommandEvent event(wxEVT_BUTTON, ID_ENCODE);
    event.SetEventObject(window.control<wxButton>(ID_ENCODE));
    // window.click would not suit here, as it waits for the whole job. Processing the event
    // directly comes back while the start is still probing.
    window.control<wxButton>(ID_ENCODE)->GetEventHandler()->ProcessEvent(event);
    ASSERT_TRUE(window->IsStartingJob());
    EXPECT_FALSE(window->IsJobRunning());
    // HasPendingEvents only looks at the queue, so the finding stays there unhandled. Closing the
    // window before the queue is processed gives the order under test.
    ASSERT_TRUE(WAIT_UNTIL(wxTheApp->HasPendingEvents())) << "the probe's finding never came";
    EXPECT_TRUE(window->Close()) << "nothing runs yet that could keep the window open";
    // The finding is taken in before the window goes, and starts nothing.
    wxTheApp->ProcessPendingEvents();
    EXPECT_FALSE(window->IsStartingJob());
    EXPECT_FALSE(window->IsJobRunning());
    processPendingWork();
    window.closed();

    EXPECT_EQ(presenter->questions, std::vector<wxString>{"Start encoding ?"});
    EXPECT_TRUE(presenter->messages.empty());
    // An empty folder shows that the dropped start created neither the output nor anything beside
    // it.
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{});
}

TEST_F(JobControl, AFailedJobShowsItsReasonAndLeavesNoFile) {
    const std::string output = prepare(shortClip(), "failed.acf");
    // The range starts past the end of the source: there is nothing to encode.
    window.setText(ID_START_TIME, "100");
    window.setChecked(ID_LOFI, false);
    window.setChecked(ID_HIFI, false);
    presenter->clear();

    window.click(ID_ENCODE);

    ASSERT_EQ(presenter->messages.size(), 1u);
    const auto& shown = presenter->messages[0];
    EXPECT_TRUE(shown.text.StartsWith("Encoding failed")) << shown.text;
    // The text must be longer than the fixed opening alone, so something has to follow it whatever
    // the wording of the reason.
    EXPECT_GT(shown.text.length(), wxString("Encoding failed; no file was written.\n\n").length())
        << "the reason is shown: " << shown.text;
    EXPECT_EQ(shown.caption, "Ardentcast Home Edition");
    EXPECT_EQ(shown.icon, Icon::Error);
    // The message belongs to the main window, unlike a box shown without a parent.
    EXPECT_EQ(shown.parent, window.get());
    EXPECT_FALSE(fileExists(output));
    EXPECT_FALSE(fileExists(folder.file("failed.htm")));
    expectIdleDisplay(window);
    EXPECT_TRUE(window->IsShown()) << "a failed job leaves the window open";
}

}  // namespace
