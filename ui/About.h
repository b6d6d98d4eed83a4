#pragma once

#include <wx/dialog.h>

class wxButton;
class wxStaticText;

// The product picture with edition, version, build and release date. Modeless: each choice of
// the menu item opens one more, and each destroys itself when closed.
class About : public wxDialog {
public:
    enum : wxWindowID {
        ID_ABOUT = 10022,
        ID_VERSION_TEXT = 10045,
        ID_BUILD_TEXT = 10044,
        ID_DATE_TEXT = 10046,
        // Not wxID_OK: the dialog ends itself rather than returning a modal result.
        ID_OK_BUTTON = 10000,
    };

    About(wxWindow* parent, wxWindowID id = ID_ABOUT, const wxString& caption = _("About"),
          const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(420, 450),
          long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER);

    // Creates a dialog owned by parent and shows it without blocking the parent.
    static About* ShowNew(wxWindow* parent);

    wxStaticText* versionText() const { return versionText_; }
    wxStaticText* buildText() const { return buildText_; }
    wxStaticText* dateText() const { return dateText_; }
    wxButton* okButton() const { return okButton_; }

private:
    void CreateControls();
    void OnOk(wxCommandEvent& event);
    void OnCloseWindow(wxCloseEvent& event);

    wxStaticText* versionText_ = nullptr;
    wxStaticText* buildText_ = nullptr;
    wxStaticText* dateText_ = nullptr;
    wxButton* okButton_ = nullptr;
};
