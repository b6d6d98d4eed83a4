/*
 * Builds the stream and time range boxes of the Settings page and later reads them back. The
 * constructor makes the controls once and keeps plain pointers to them; their wx parent windows
 * own and delete them, so nothing is freed here. The controls are the only state, so fill() must
 * run while the page still exists.
 */
#include "ui/StreamSettings.h"

#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "job/JobSettings.h"
#include "ui/FrameFitter.h"
#include "ui/MainFrameIds.h"

StreamSettings::StreamSettings(wxWindow* page, wxSizer* pageSizer, FrameFitter& fitter) {
    auto* streamsSizer = new wxStaticBoxSizer(wxHORIZONTAL, page, _("Available Streams"));
    pageSizer->Add(streamsSizer, 0, wxEXPAND | wxALL, 5);
    auto addStream = [&](int id, const wxString& label, const wxString& tip) {
        // The static box is the parent, not the page, as wx advises for what lies inside a
        // wxStaticBoxSizer.
        auto* box = new wxCheckBox(streamsSizer->GetStaticBox(), id, label);
        box->SetValue(true);
        box->SetToolTip(tip);
        streamsSizer->Add(box, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        return box;
    };
    modem_ = addStream(ID_MODEM, _("Modem"), _("Dialup 56kbps"));
    lofi_ = addStream(ID_LOFI, _("LoFi"), _("ADSL 256Kbps"));
    hifi_ = addStream(ID_HIFI, _("HiFi"), _("ADSL 512kbps"));

    auto* rangeSizer = new wxStaticBoxSizer(wxVERTICAL, page, _("Time Range"));
    pageSizer->Add(rangeSizer, 0, wxEXPAND | wxALL, 5);
    wxStaticBox* rangeBox = rangeSizer->GetStaticBox();
    // Two columns: each addTime call adds a label and then its field, which fills one row.
    auto* grid = new wxFlexGridSizer(2, 0, 0);
    rangeSizer->Add(grid, 0, wxEXPAND | wxALL, 5);
    auto addTime = [&](const wxString& label, int id, const wxString& tip) {
        grid->Add(new wxStaticText(rangeBox, wxID_STATIC, label), 0, wxALIGN_CENTER | wxALL, 5);
        auto* field = new wxTextCtrl(rangeBox, id, "0", wxDefaultPosition, wxSize(48, -1));
        field->SetToolTip(tip);
        fitter.keepWhole(field, 48, "000000");
        grid->Add(field, 0, wxALIGN_CENTER | wxALL, 5);
        return field;
    };
    startTime_ = addTime(_("Start Time:"), ID_START_TIME, _("Start encoding at (n) seconds"));
    endTime_ =
        addTime(_("End Time:"), ID_END_TIME, _("End encoding at (n) seconds; 0 means End of File"));
}

void StreamSettings::fill(JobSettings& settings) const {
    // The order counts: with only LoFi ticked this gives {false, true, false}.
    settings.profiles = {modem_->GetValue(), lofi_->GetValue(), hifi_->GetValue()};
    // The texts go on as typed, without a number or range check; an emptied field gives an empty
    // string, not "0".
    settings.startTimeText = startTime_->GetValue().utf8_string();
    settings.endTimeText = endTime_->GetValue().utf8_string();
}
