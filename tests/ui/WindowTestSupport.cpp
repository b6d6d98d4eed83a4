#include "tests/ui/WindowTestSupport.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/utils.h>

#include <chrono>

void processPendingWork() {
    // Pending events first; that pass also deletes the windows scheduled for destruction.
    for (int round = 0; round < 3; ++round) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
    }
}

WindowUnderTest::WindowUnderTest()
    : frame_(new mainFrame(nullptr, ID_MAINFRAME, "Ardentcast Home Edition")) {
    frame_->Show();
    // The window measures itself again once on screen; let the display settle on the new size.
    for (int round = 0; round < 10; ++round) {
        wxMilliSleep(30);
        wxYield();
        processPendingWork();
    }
}

WindowUnderTest::~WindowUnderTest() {
    if (frame_) {
        frame_->Destroy();
        processPendingWork();
    }
}

void WindowUnderTest::click(int id) {
    wxWindow* button = wxWindow::FindWindowById(id, frame_);
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
    settle();
}

void WindowUnderTest::settle() {
    // The program's event loop would go on running; here the test's loop stands in for it.
    const auto busy = [this] {
        return frame_ &&
               (frame_->IsExaminingSource() || frame_->IsStartingJob() || frame_->IsJobRunning());
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (busy()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the window never came to rest";
        wxYield();
        processPendingWork();
        // Only paces the loop: what ends it is the window's own state.
        wxMilliSleep(10);
    }
}

void WindowUnderTest::setChecked(int id, bool value) {
    auto* box = control<wxCheckBox>(id);
    box->SetValue(value);
    wxCommandEvent event(wxEVT_CHECKBOX, id);
    event.SetEventObject(box);
    event.SetInt(value ? 1 : 0);
    box->GetEventHandler()->ProcessEvent(event);
}

void WindowUnderTest::setText(int id, const std::string& text) {
    control<wxTextCtrl>(id)->SetValue(wxString::FromUTF8(text.c_str()));
    settle();
}
