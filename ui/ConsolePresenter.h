#pragma once

#include "ui/MessagePresenter.h"

// Writes every message to standard error and answers No to every question, for runs without
// anyone at the screen (scripts, start-up checks). Chosen with ARDENTCAST_MESSAGES=stderr.
class ConsolePresenter : public MessagePresenter {
public:
    void showMessage(const wxString& text, const wxString& caption, Icon icon,
                     wxWindow* parent) override;
    bool askYesNo(const wxString& text, const wxString& caption, wxWindow* parent) override;
    wxString chooseFile(wxWindow* parent, const wxString& message, const wxString& directory,
                        const wxString& filter, bool forSaving) override;
    void notify(const wxString& title, const wxString& text, Icon icon, wxWindow* parent) override;

    // Installs it when the environment asks for it.
    static void installIfRequested();
};
