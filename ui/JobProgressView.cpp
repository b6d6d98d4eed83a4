/*
 * Builds the status line, the gauge and three time labels, then fills them from a JobProgress
 * object that lives for one job. Start creates it with the current time, Show feeds it each report
 * and writes its answers to the labels, and Reset drops it. All of these set wx controls directly,
 * so they belong on the window's thread.
 */
#include "ui/JobProgressView.h"

#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <ctime>

#include "report/ClockTime.h"
#include "ui/MainFrameIds.h"

namespace {

const char* const kIdleStatus = "Stream 0 of 0: Done 0 %";
const char* const kResetStatus = "Stream 0 of 0:Done 0 %";
const char* const kZeroTime = "00:00:00";

wxString fromUtf8(const std::string& text) {
    return wxString::FromUTF8(text.c_str());
}

}  // namespace

JobProgressView::JobProgressView(wxWindow* page, wxSizer* sizer) {
    status_ = new wxStaticText(page, ID_STATUS, kIdleStatus);
    sizer->Add(status_, 0, wxEXPAND | wxALL, 5);
    // The range of 100 lets Show pass a percentage straight to the gauge.
    gauge_ = new wxGauge(page, ID_GAUGE, 100, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL);
    gauge_->SetValue(0);
    sizer->Add(gauge_, 0, wxEXPAND | wxALL, 5);

    auto* grid = new wxFlexGridSizer(3, 2, 0, 0);
    sizer->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    // Adds a caption and its value side by side, which fills one row of the two-column grid, and
    // returns only the value because the caption never changes.
    auto addTime = [&](const wxString& label, int labelId, int valueId) {
        grid->Add(new wxStaticText(page, labelId, label), 0,
                  wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
        auto* value = new wxStaticText(page, valueId, kZeroTime);
        grid->Add(value, 0, wxALIGN_CENTER | wxALL, 5);
        return value;
    };
    elapsed_ = addTime(_("Elapsed Time:"), ID_ELAPSED_LABEL, ID_ELAPSED);
    remaining_ = addTime(_("Remaining Time:"), ID_REMAINING_LABEL, ID_REMAINING);
    total_ = addTime(_("Total Time:"), ID_TOTAL_LABEL, ID_TOTAL);
}

void JobProgressView::Start() {
    // emplace replaces any object left from before, so a new job does not inherit an older start
    // time.
    progress_.emplace(std::time(nullptr));
}

void JobProgressView::Show(int32_t percent, int32_t streamIndex, int32_t streamCount,
                           int32_t jobPercent) {
    // A report without a preceding Start begins the count at that report, so the elapsed time
    // leaves out whatever ran earlier.
    if (!progress_) progress_.emplace(std::time(nullptr));
    const JobProgress::Display shown =
        progress_->update(percent, streamIndex, streamCount, jobPercent, std::time(nullptr));
    elapsed_->SetLabel(fromUtf8(FormatClockTime(shown.elapsed)));
    remaining_->SetLabel(fromUtf8(FormatClockTime(shown.remaining)));
    total_->SetLabel(fromUtf8(FormatClockTime(shown.total)));
    // The gauge accepts only 0 to its range, so 104 is drawn as 100; JobProgress above gets the
    // unclamped number.
    gauge_->SetValue(std::clamp(percent, 0, 100));
    status_->SetLabel(fromUtf8(shown.status));
    // Longer texts (hours past 99) must not be cut by the sizes of the shorter ones.
    status_->GetParent()->Layout();
}

void JobProgressView::Reset() {
    status_->SetLabel(kResetStatus);
    gauge_->SetValue(0);
    elapsed_->SetLabel(kZeroTime);
    remaining_->SetLabel(kZeroTime);
    // After this, a further Show would start a new count from its own time.
    progress_.reset();
}
