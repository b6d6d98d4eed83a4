/*
 * Checks the about dialog through its live widgets: ids, texts, size and picture, then that
 * several dialogs can be open at once and close one at a time. Each test gets a new parent frame.
 * No main loop runs, so the tests call settle to let queued events and window deletions happen
 * before they count dialogs again.
 */
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "ui/About.h"

namespace {

// Runs what the toolkit queued: events and the deletion of destroyed windows.
void settle() {
    // Handling one event can queue another, so a single round may not be enough; the fixed count
    // keeps idle work that asks for more from looping forever.
    for (int i = 0; i < 5; ++i) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
    }
}

size_t openAboutDialogs(wxWindow* parent) {
    size_t count = 0;
    for (wxWindow* child : parent->GetChildren()) {
        // A closed dialog can stay among the children until it is deleted, so one already being
        // destroyed is not counted.
        if (dynamic_cast<About*>(child) && !child->IsBeingDeleted()) ++count;
    }
    return count;
}

class AboutTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Destroy only schedules a top-level window for deletion; settling here keeps the old
        // frame out of the next test.
        frame->Destroy();
        settle();
    }
    wxFrame* frame = new wxFrame(nullptr, 10000, "main");
};

TEST_F(AboutTest, ShowsItsTextsWithTheirIdsAtTheFixedSize) {
    About* about = About::ShowNew(frame);

    EXPECT_EQ(about->GetId(), 10022);
    EXPECT_EQ(about->GetTitle(), "About");
    EXPECT_FALSE(about->IsModal());
    EXPECT_TRUE(about->IsShown());
    // This style stops command events at the dialog, so an unhandled one does not climb to the
    // parent frame.
    EXPECT_TRUE(about->HasExtraStyle(wxWS_EX_BLOCK_EVENTS));
    EXPECT_EQ(about->GetParent(), frame);
    EXPECT_EQ(about->GetSize(), wxSize(420, 450));

    struct Expected {
        wxWindowID id;
        const char* label;
    };
    for (const Expected& e : {Expected{10045, "Version 2.2.2"}, Expected{10044, "Build 136"},
                              Expected{10046, "24 May 2007"}, Expected{10000, "Ok"}}) {
        // The search covers the dialog and what is inside it, so 10000 finds the button and not
        // the frame with the same id.
        wxWindow* control = about->FindWindow(e.id);
        ASSERT_NE(control, nullptr) << e.label;
        EXPECT_EQ(control->GetLabel(), e.label);
    }
    EXPECT_EQ(about->versionText(), about->FindWindow(10045));
    EXPECT_EQ(about->okButton(), about->FindWindow(10000));

    bool editionFound = false;
    for (wxWindow* child : about->GetChildren()) {
        if (child->GetLabel() != "Ardentcast Home Edition") continue;
        editionFound = true;
        const wxFont font = child->GetFont();
        EXPECT_EQ(font.GetPointSize(), 10);
        EXPECT_EQ(font.GetWeight(), wxFONTWEIGHT_BOLD);
    }
    EXPECT_TRUE(editionFound);

    wxStaticBitmap* picture = nullptr;
    for (wxWindow* child : about->GetChildren()) {
        if (!picture) picture = dynamic_cast<wxStaticBitmap*>(child);
    }
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->GetBitmap().GetSize(), wxSize(200, 147));
}

TEST_F(AboutTest, EachChoiceOpensAnotherDialogAndOkClosesOnlyItsOwn) {
    bool parentSawOk = false;
    frame->Bind(
        wxEVT_BUTTON, [&](wxCommandEvent&) { parentSawOk = true; }, 10000);

    About* first = About::ShowNew(frame);
    About* second = About::ShowNew(frame);
    EXPECT_NE(first, second);
    EXPECT_EQ(openAboutDialogs(frame), 2u);

    // The click goes straight to the button's handler and is dealt with before ProcessEvent
    // returns; only the dialog's deletion is left for settle.
    wxCommandEvent click(wxEVT_BUTTON, About::ID_OK_BUTTON);
    click.SetEventObject(first->okButton());
    first->okButton()->GetEventHandler()->ProcessEvent(click);
    settle();

    EXPECT_EQ(openAboutDialogs(frame), 1u);
    EXPECT_FALSE(parentSawOk);  // the dialog's "Ok" shares the main window's id

    second->Close();
    settle();
    EXPECT_EQ(openAboutDialogs(frame), 0u);
}

}  // namespace
