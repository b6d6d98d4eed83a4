#pragma once

#include <cstdint>
#include <optional>

#include "report/JobProgress.h"

class wxGauge;
class wxSizer;
class wxStaticText;
class wxWindow;

// The Encode page's account of a job: "Stream s of n: Done p %", the gauge, and the elapsed,
// remaining and total times, from the job's start until the display is reset after its end.
class JobProgressView {
public:
    // Builds the view into sizer on page.
    JobProgressView(wxWindow* page, wxSizer* sizer);

    // A job starts now: its times count from here.
    void Start();
    void Show(int32_t percent, int32_t streamIndex, int32_t streamCount, int32_t jobPercent);
    // Back to rest after a job; the total time of the last job stays on show.
    void Reset();

private:
    wxStaticText* status_ = nullptr;
    wxGauge* gauge_ = nullptr;
    wxStaticText* elapsed_ = nullptr;
    wxStaticText* remaining_ = nullptr;
    wxStaticText* total_ = nullptr;
    std::optional<JobProgress> progress_;  // set while a job runs
};
