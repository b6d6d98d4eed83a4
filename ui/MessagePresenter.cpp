/*
 * Routes the window's dialogs through one process-wide presenter: current returns a reference to
 * it and install swaps it. DialogPresenter supplies the message box and the question, while the
 * chooser, notification and browser have bodies in the base class, so a replacement must override
 * those as well to keep the real ones from opening. Because install destroys the presenter it
 * replaces, a reference from current must not be kept across that call.
 */
#include "ui/MessagePresenter.h"

#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/notifmsg.h>

#include "ui/DesktopUtilities.h"

namespace {

class DialogPresenter : public MessagePresenter {
public:
    void showMessage(const wxString& text, const wxString& caption, Icon icon,
                     wxWindow* parent) override {
        long style = wxOK | wxCENTRE;
        if (icon == Icon::Information) style |= wxICON_INFORMATION;
        if (icon == Icon::Error) style |= wxICON_ERROR;
        if (icon == Icon::Question) style |= wxICON_QUESTION;
        wxMessageBox(text, caption, style, parent);
    }

    bool askYesNo(const wxString& text, const wxString& caption, wxWindow* parent) override {
        wxMessageDialog dialog(parent, text, caption,
                               wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION | wxCENTRE);
        // Closing the dialog in any way other than Yes counts as No.
        return dialog.ShowModal() == wxID_YES;
    }
};

// The static is made on first use, so the presenter exists even for a caller that runs during
// start-up.
std::unique_ptr<MessagePresenter>& slot() {
    static std::unique_ptr<MessagePresenter> presenter = std::make_unique<DialogPresenter>();
    return presenter;
}

}  // namespace

wxString MessagePresenter::chooseFile(wxWindow* parent, const wxString& message,
                                      const wxString& directory, const wxString& filter,
                                      bool forSaving) {
    // No overwrite prompt: the job's own check asks before an existing output is replaced.
    wxFileDialog dialog(parent, message, directory, wxEmptyString, filter,
                        forSaving ? wxFD_SAVE : wxFD_OPEN);
    dialog.Centre();
    return dialog.ShowModal() == wxID_OK ? dialog.GetPath() : wxString();
}

void MessagePresenter::notify(const wxString& title, const wxString& text, Icon icon,
                              wxWindow* parent) {
    // Kept until the next one replaces it, so the desktop can still act on it.
    static std::unique_ptr<wxNotificationMessage> shown;
    // The new notification is built before the assignment destroys the previous one. Any icon
    // other than Error is shown as information.
    shown = std::make_unique<wxNotificationMessage>(
        title, text, parent, icon == Icon::Error ? wxICON_ERROR : wxICON_INFORMATION);
    shown->Show();
}

bool MessagePresenter::openInBrowser(const wxString& address) {
    return OpenInDefaultBrowser(address);
}

MessagePresenter& MessagePresenter::current() {
    return *slot();
}

void MessagePresenter::install(std::unique_ptr<MessagePresenter> presenter) {
    // Null is turned into the default here, so the slot is never left empty and current can
    // dereference it without a check.
    slot() = presenter ? std::move(presenter) : std::make_unique<DialogPresenter>();
}
