#pragma once

#include <wx/string.h>

#include <string>

#include "base/OutcomeKind.h"
#include "job/JobOutcome.h"

class wxWindow;

// The messages that end a job in the window, each with the caption, icon and parent the user
// knows: the refusal of a session that never ran its job, the outcome of one that did, and the
// desktop notification for a user looking elsewhere.
class JobMessages {
public:
    // window: the main window, parent of the messages that have one.
    explicit JobMessages(wxWindow* window) : window_(window) {}

    // A session that ended before its job ran; nothing for an output the user chose to keep.
    void showRefusal(const JobOutcome& outcome) const;
    // "Finished Encoding" with the job's total time, "Encoding Canceled", or why it failed.
    void showOutcome(const JobOutcome& outcome) const;
    // How the job of outputFile ended, as a desktop notification.
    void notify(OutcomeKind kind, const std::string& reason, const wxString& outputFile) const;

private:
    wxWindow* window_;
};
