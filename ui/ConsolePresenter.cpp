/*
 * Replaces dialogs with lines on standard error, so no call here waits for anyone: a question
 * returns false and a file choice an empty path. installIfRequested() hands the instance to
 * MessagePresenter.
 */
#include "ui/ConsolePresenter.h"

#include <wx/utils.h>

#include <cstdio>

void ConsolePresenter::showMessage(const wxString& text, const wxString& caption, Icon, wxWindow*) {
    // The temporary UTF-8 buffers live until the end of the whole statement, which keeps these
    // pointers valid during the call.
    std::fprintf(stderr, "%s: %s\n", caption.utf8_str().data(), text.utf8_str().data());
    std::fflush(stderr);
}

bool ConsolePresenter::askYesNo(const wxString& text, const wxString& caption, wxWindow*) {
    // The printed No records the answer returned below.
    std::fprintf(stderr, "%s: %s No\n", caption.utf8_str().data(), text.utf8_str().data());
    std::fflush(stderr);
    return false;
}

wxString ConsolePresenter::chooseFile(wxWindow*, const wxString&, const wxString&, const wxString&,
                                      bool) {
    return wxString();
}

void ConsolePresenter::notify(const wxString& title, const wxString& text, Icon, wxWindow*) {
    std::fprintf(stderr, "%s (notification): %s\n", title.utf8_str().data(),
                 text.utf8_str().data());
    std::fflush(stderr);
}

void ConsolePresenter::installIfRequested() {
    wxString choice;
    if (wxGetEnv("ARDENTCAST_MESSAGES", &choice) && choice == "stderr") {
        MessagePresenter::install(std::make_unique<ConsolePresenter>());
    }
}
