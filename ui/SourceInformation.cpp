/*
 * Shows the facts and a still picture of the chosen source, gathered by a SourceProbe away from
 * the window's thread. Examine sends a request and keeps its ticket; the probe's reports are moved
 * into CallAfter, and ShowFinding and ShowStill run later on the window's thread. Both drop a
 * report whose ticket is not the newest, so a slow answer about an earlier source cannot replace
 * the present one.
 */
#include "ui/SourceInformation.h"

#include <wx/fontenum.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <utility>
#include <vector>

#include "report/ClockTime.h"
#include "source/SourceMediaInfo.h"
#include "ui/FrameFitter.h"
#include "ui/MainFrameIds.h"
#include "ui/SourceStillView.h"

namespace {

wxFont valueFont() {
    // The face the layout was drawn with; where it is missing, the default sans-serif face.
    const wxString face = wxFontEnumerator::IsValidFacename("Tahoma") ? "Tahoma" : "";
    return wxFont(8, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, face);
}

}  // namespace

SourceInformation::SourceInformation(wxWindow* page, wxSizer* sizer, FrameFitter& fitter,
                                     Shown shown)
    : shown_(std::move(shown)) {
    auto* infoSizer = new wxStaticBoxSizer(wxHORIZONTAL, page, _("Video Information"));
    sizer->Add(infoSizer, 0, wxEXPAND | wxALL, 5);
    wxStaticBox* infoBox = infoSizer->GetStaticBox();
    const wxFont font = valueFont();
    struct Value {
        // Points at the member that is to receive the control, so that one loop can create the
        // fields and still fill the named members.
        wxTextCtrl** field;
        wxString label;
        int id;
        const char* initial;
        const char* longest;  // the widest text it must show whole
    };
    // Two columns of labelled values, each after a gap of its own width.
    const std::pair<int, std::vector<Value>> columns[] = {
        {10,
         {{&width_, _("Width:"), ID_WIDTH, "0", "00000"},
          {&height_, _("Height:"), ID_HEIGHT, "0", "00000"},
          {&duration_, _("Duration:"), ID_DURATION, "00:00:00", "000:00:00"}}},
        {30,
         {{&fps_, _("Fps:"), ID_FPS, "00.00", "000.00"},
          {&channels_, _("Audio Channels:"), ID_CHANNELS, "Stereo", "Stereo"},
          {&sampleRate_, _("Audio Sample Rate:"), ID_SAMPLE_RATE, "0", "000000"}}},
    };
    for (const auto& [gap, values] : columns) {
        infoSizer->Add(gap, 5, 0, wxALL, 0);
        auto* grid = new wxFlexGridSizer(2, 0, 0);
        infoSizer->Add(grid, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        for (const Value& value : values) {
            grid->Add(new wxStaticText(infoBox, wxID_STATIC, value.label), 0,
                      wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
            auto* field = new wxTextCtrl(infoBox, value.id, value.initial, wxDefaultPosition,
                                         wxSize(60, -1), wxTE_RIGHT);
            field->SetFont(font);
            // The text is only measured when the fitter runs, by which time the bold font set
            // above is in force. 60 is the least width.
            fitter.keepWhole(field, 60, value.longest);
            field->Disable();
            grid->Add(field, 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
            *value.field = field;
        }
    }
    still_ = new SourceStillView(infoBox);
    infoSizer->Add(still_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    // The reports come on the probe's thread; CallAfter hands them to this one.
    SourceProbe::Reports reports;
    // The finding is moved into the queued call because the parameter is gone by the time that
    // call runs.
    reports.probed = [this](SourceProbe::Finding finding) {
        CallAfter([this, finding = std::move(finding)] { ShowFinding(finding); });
    };
    reports.stillMade = [this](SourceProbe::Still still) {
        CallAfter([this, still = std::move(still)] { ShowStill(still); });
    };
    // Made last, since its reports lead to the fields and to still_, which must exist by then.
    probe_ = std::make_unique<SourceProbe>(std::move(reports));
}

SourceInformation::~SourceInformation() {
    // No report may come once the members it reaches are going.
    probe_.reset();
}

void SourceInformation::Examine(const std::string& path) {
    // The ticket is stored before any report on it can be handled: queued calls wait for the event
    // loop, which runs on this same thread after Examine returns.
    newestTicket_ = probe_->request(path, SourceStillView::kWidth, SourceStillView::kHeight);
}

void SourceInformation::ShowFinding(const SourceProbe::Finding& finding) {
    if (finding.ticket != newestTicket_) return;
    shownTicket_ = finding.ticket;
    // Without info the fields keep the values of the source before and shown_ is not called; only
    // the wait for a picture ends.
    if (!finding.info) {
        still_->StopWaiting();
        return;
    }
    const SourceMediaInfo& info = *finding.info;
    // The still of the source before goes at once; this one's follows when it is made.
    still_->AwaitStill();
    // Must come after AwaitStill, or the view would go on waiting for a picture that will not be
    // made.
    if (!finding.stillFollows) still_->StopWaiting();
    // ChangeValue, unlike SetValue, sends no text event, so filling the fields does not look like
    // typing.
    width_->ChangeValue(wxString::Format("%d", info.getWidth()));
    height_->ChangeValue(wxString::Format("%d", info.getHeight()));
    const double duration = info.getDuration();
    // A zero, negative or NaN duration fails the comparison and shows as zero; 75.8 seconds shows
    // as 75.
    duration_->ChangeValue(wxString::FromUTF8(
        FormatClockTime(duration > 0 ? static_cast<int32_t>(duration) : 0).c_str()));
    fps_->ChangeValue(wxString::Format("%2.2f", info.getFrameRate()));
    channels_->ChangeValue(info.getChannels() == 1 ? "Mono" : "Stereo");
    sampleRate_->ChangeValue(wxString::Format("%d", info.getSampleRate()));
    // The callback is optional and comes last, when the fields already hold the new values.
    if (shown_) shown_(info);
}

void SourceInformation::ShowStill(const SourceProbe::Still& still) {
    // A source chosen after this still was requested has a newer ticket, so the old picture is
    // dropped.
    if (still.ticket != newestTicket_) return;
    still_->ShowStill(still.picture);
}
