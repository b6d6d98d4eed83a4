/*
 * Builds a modeless wxWidgets dialog with a picture, product texts and an Ok button. The
 * constructor creates the window, fills it through CreateControls(), centres it and binds its
 * events; ShowNew() allocates it on the heap and shows it. The button and the close box both end
 * in Destroy(), so the object deletes itself and callers must not delete it.
 */
#include "ui/About.h"

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/font.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "ardentcastCommon/ardentcast_about.xpm"
#include "job/ProductInfo.h"

About::About(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
             const wxSize& size, long style) {
    // The "Ok" id is also the main window's id; keep its command from reaching the parent.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    // The default base constructor makes no window, so the extra style is set before this call,
    // and the controls, which need an existing parent, come after it.
    wxDialog::Create(parent, id, caption, pos, size, style);
    CreateControls();
    Centre();
    Bind(wxEVT_BUTTON, &About::OnOk, this, ID_OK_BUTTON);
    Bind(wxEVT_CLOSE_WINDOW, &About::OnCloseWindow, this);
}

About* About::ShowNew(wxWindow* parent) {
    auto* about = new About(parent);
    about->Show();
    return about;
}

void About::CreateControls() {
    const int border = wxALL;
    auto* dialogSizer = new wxBoxSizer(wxVERTICAL);
    // The dialog owns the sizer tree from here on and each control is its child, so the raw
    // pointers need no delete.
    SetSizer(dialogSizer);

    auto* column = new wxBoxSizer(wxVERTICAL);
    dialogSizer->Add(column, 0, wxALIGN_CENTER_HORIZONTAL | border, 5);

    auto* pictureRow = new wxBoxSizer(wxHORIZONTAL);
    column->Add(pictureRow, 0, wxALIGN_CENTER_HORIZONTAL | border, 5);
    auto* picture = new wxStaticBitmap(this, wxID_STATIC, wxBitmap(ardentcast_about_xpm),
                                       wxDefaultPosition, wxSize(200, 147), wxSIMPLE_BORDER);
    pictureRow->Add(picture, 0, wxALIGN_CENTER_VERTICAL | border, 5);

    auto* texts = new wxBoxSizer(wxVERTICAL);
    column->Add(texts, 0, wxALIGN_CENTER_HORIZONTAL | border, 5);

    auto* edition = new wxStaticText(this, wxID_STATIC, ProductInfo::kEdition);
    edition->SetFont(
        wxFont(10, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, "Arial"));
    texts->Add(edition, 0, wxALIGN_CENTER_HORIZONTAL | border, 5);

    versionText_ = new wxStaticText(this, ID_VERSION_TEXT, ProductInfo::kVersion);
    texts->Add(versionText_, 0, wxALIGN_CENTER_HORIZONTAL | border, 5);
    buildText_ = new wxStaticText(this, ID_BUILD_TEXT, ProductInfo::kBuild);
    texts->Add(buildText_, 0, wxALIGN_CENTER_HORIZONTAL | border, 5);
    dateText_ = new wxStaticText(this, ID_DATE_TEXT, ProductInfo::kBuildDate);
    texts->Add(dateText_, 0, wxALIGN_CENTER_HORIZONTAL | border, 5);

    auto* notice = new wxStaticText(this, wxID_STATIC,
                                    _("Copyright (C) 2007 Pelloria Labs. All rights reserved."));
    texts->Add(notice, 0, wxALIGN_CENTER_HORIZONTAL | border, 5);
    // A blank spacer 5 pixels wide and 15 high, plus its border, sets the button apart from the
    // notice.
    texts->Add(5, 15, 0, wxALIGN_CENTER_HORIZONTAL | border, 5);

    okButton_ = new wxButton(this, ID_OK_BUTTON, _("Ok"));
    column->Add(okButton_, 0, wxALIGN_CENTER_HORIZONTAL | border, 5);
}

void About::OnOk(wxCommandEvent&) {
    // Show() started no modal loop to end. Destroy() defers the deletion of a dialog until its
    // pending events are handled, so its own button may call it.
    Destroy();
}

void About::OnCloseWindow(wxCloseEvent&) {
    // The default handling would only hide a modeless dialog, leaving it in memory.
    Destroy();
}
