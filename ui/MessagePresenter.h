#pragma once

#include <wx/string.h>

#include <memory>

class wxWindow;

// Every message box, yes/no question and hand-over to the desktop (a chooser, a notification, the
// browser) of the window goes through here, so tests can answer questions and read the messages.
class MessagePresenter {
public:
    enum class Icon { None, Information, Error, Question };

    virtual ~MessagePresenter() = default;
    // A message box with an OK button; parent may be null (then it is centred on the screen).
    virtual void showMessage(const wxString& text, const wxString& caption, Icon icon,
                             wxWindow* parent) = 0;
    // A Yes/No question with No as the default button and the question icon; true for Yes.
    virtual bool askYesNo(const wxString& text, const wxString& caption, wxWindow* parent) = 0;
    // A centred, modal file chooser; an empty result when the user cancelled. forSaving lets the
    // user type the name of a file that does not exist yet.
    virtual wxString chooseFile(wxWindow* parent, const wxString& message,
                                const wxString& directory, const wxString& filter, bool forSaving);
    // A desktop notification, for news the user may not be looking at the window for.
    virtual void notify(const wxString& title, const wxString& text, Icon icon, wxWindow* parent);
    // Starts the user's browser on an address or a local file; true when one was started.
    virtual bool openInBrowser(const wxString& address);

    // The presenter in use: real dialogs unless a test installed its own.
    static MessagePresenter& current();
    // Installs a replacement (null restores the real dialogs).
    static void install(std::unique_ptr<MessagePresenter> presenter);
};
