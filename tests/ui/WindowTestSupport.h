#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include <string>

#include "tests/ui/ScriptedPresenter.h"
#include "ui/mainFrame.h"

// A shown main window, destroyed (after any job's worker let go of it) at the end of the test.
class WindowUnderTest {
public:
    WindowUnderTest();
    ~WindowUnderTest();
    mainFrame* operator->() { return frame_; }
    mainFrame* get() { return frame_; }
    // Forget the window once a test has closed it itself.
    void closed() { frame_ = nullptr; }

    template <typename Control>
    Control* control(int id) {
        return dynamic_cast<Control*>(wxWindow::FindWindowById(id, frame_));
    }
    wxString text(int id) { return control<wxTextCtrl>(id)->GetValue(); }
    wxString label(int id) { return wxWindow::FindWindowById(id, frame_)->GetLabel(); }

    // Clicks, and lets what the click started settle: a source chosen is shown, a job runs to
    // its end with its final messages.
    void click(int id);
    // Runs the event loop for as long as the window is busy: looking at the source named last,
    // starting a job or running one.
    void settle();
    void setChecked(int id, bool value);
    // Sets a field's text; a source's path is then looked at and shown before this returns.
    void setText(int id, const std::string& text);

private:
    mainFrame* frame_;
};

// Runs the toolkit's pending work: posted events, idle handlers and deferred deletions.
void processPendingWork();
