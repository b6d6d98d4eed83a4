#include "ui/PathRow.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include "job/PathPieces.h"
#include "ui/FrameFitter.h"
#include "ui/MessagePresenter.h"

PathRow::PathRow(wxWindow* page, wxSizer* sizer, int fieldId, int buttonId, Texts texts,
                 FrameFitter& fitter, Chosen chosen)
    : texts_(std::move(texts)), chosen_(std::move(chosen)) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(row, 0, wxALL, 5);
    field_ = new wxTextCtrl(page, fieldId, wxEmptyString, wxDefaultPosition, wxSize(339, -1));
    field_->SetToolTip(texts_.fieldTip);
    row->Add(field_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT | wxTOP | wxBOTTOM, 5);
    button_ = new wxButton(page, buttonId, _("Browse"), wxDefaultPosition, wxSize(48, -1));
    button_->SetToolTip(texts_.buttonTip);
    fitter.keepWhole(button_, 48);
    row->Add(button_, 0, wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM, 5);
    button_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { browse(); });
}

std::string PathRow::path() const {
    return field_->GetValue().utf8_string();
}

void PathRow::setPath(const wxString& path) {
    field_->SetValue(path);
}

void PathRow::browse() {
    const std::string current = path();
    const wxString directory = current.empty()
                                   ? wxGetHomeDir()
                                   : wxString::FromUTF8(PathPieces::directoryOf(current).c_str());
    const wxString chosen =
        MessagePresenter::current().chooseFile(wxGetTopLevelParent(field_), texts_.chooserMessage,
                                               directory, texts_.filter, texts_.forSaving);
    if (!chosen.empty()) chosen_(chosen);
}
