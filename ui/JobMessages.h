#pragma once

#include <wx/string.h>

#include <string>

#include "container/ContainerJob.h"
#include "job/EncodeSession.h"

class wxWindow;

// The messages that end a job in the window, each with the caption, icon and parent the user
// knows: the refusal of a session that never ran its job, the outcome of one that did, and the
// desktop notification for a user looking elsewhere.
class JobMessages {
public:
    // window: the main window, parent of the messages that have one.
    explicit JobMessages(wxWindow* window) : window_(window) {}

    // A session that ended before its job ran; nothing for an output the user chose to keep.
    void showRefusal(const EncodeSession::Outcome& outcome) const;
    // "Finished Encoding" with the job's total time, "Encoding Canceled", or why it failed.
    void showOutcome(const EncodeSession::Outcome& outcome) const;
    // How the job of outputFile ended, as a desktop notification.
    void notify(ContainerJob::Result result, const std::string& reason,
                const wxString& outputFile) const;

    static ContainerJob::Result resultOf(EncodeSession::Status status);

private:
    wxWindow* window_;
};
