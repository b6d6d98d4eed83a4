/*
 * Lays out a text field with a Browse button and turns a press of the button into a chosen path
 * for the owner's callback. The row does not put that path into its own field: the owner decides,
 * and shows it through setPath.
 */
#include "ui/PathRow.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include "job/PathPieces.h"
#include "ui/FrameFitter.h"
#include "ui/MessagePresenter.h"

PathRow::PathRow(wxWindow* page, wxSizer* sizer, Kind kind, FrameFitter& fitter, Chosen chosen)
    : kind_(std::move(kind)), chosen_(std::move(chosen)) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(row, 0, wxALL, 5);
    field_ = new wxTextCtrl(page, kind_.fieldId, wxEmptyString, wxDefaultPosition, wxSize(339, -1));
    field_->SetToolTip(kind_.fieldTip);
    row->Add(field_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT | wxTOP | wxBOTTOM, 5);
    button_ = new wxButton(page, kind_.buttonId, _("Browse"), wxDefaultPosition, wxSize(48, -1));
    button_->SetToolTip(kind_.buttonTip);
    // The fitter keeps this pointer and treats 48 as the least width, widening the button where
    // its label needs more.
    fitter.keepWhole(button_, 48);
    row->Add(button_, 0, wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM, 5);
    button_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { browse(); });
}

// Reads the field on each call, so text typed by hand counts as much as a path set by code.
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
        MessagePresenter::current().chooseFile(wxGetTopLevelParent(field_), kind_.chooserMessage,
                                               directory, kind_.filter, kind_.forSaving);
    // chosen_ is called without a test, so the row must be built with a callable function.
    if (!chosen.empty()) chosen_(chosen);
}
