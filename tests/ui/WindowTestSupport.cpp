#include "tests/ui/WindowTestSupport.h"

#include <wx/app.h>
#include <wx/utils.h>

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
}
