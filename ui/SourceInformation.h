#pragma once

#include <wx/event.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "job/SourceProbe.h"

class FrameFitter;
class SourceMediaInfo;
class SourceStillView;
class wxSizer;
class wxTextCtrl;
class wxWindow;

// "Video Information" on the Video Input page: the source's picture size, length, frame rate and
// sound, with its still beside them. What they show is found by a SourceProbe on a thread of its
// own, so a slow disk never stops the window. A newer path wins over one still being looked at;
// one that names no file leaves what is shown as it is.
class SourceInformation : public wxEvtHandler {
public:
    // Told of each source shown, on the window's thread, once its values are in place.
    using Shown = std::function<void(const SourceMediaInfo& info)>;

    // Builds the box into sizer on page.
    SourceInformation(wxWindow* page, wxSizer* sizer, FrameFitter& fitter, Shown shown);
    ~SourceInformation() override;

    // Starts looking at the file path names.
    void Examine(const std::string& path);
    // The newest path asked for has not been shown (or found to name no file) yet.
    bool IsExamining() const { return shownTicket_ != newestTicket_; }

private:
    void ShowFinding(const SourceProbe::Finding& finding);
    void ShowStill(const SourceProbe::Still& still);

    Shown shown_;
    wxTextCtrl* width_ = nullptr;
    wxTextCtrl* height_ = nullptr;
    wxTextCtrl* duration_ = nullptr;
    wxTextCtrl* fps_ = nullptr;
    wxTextCtrl* channels_ = nullptr;
    wxTextCtrl* sampleRate_ = nullptr;
    SourceStillView* still_ = nullptr;
    uint64_t newestTicket_ = 0;
    uint64_t shownTicket_ = 0;
    // Last, so its thread is joined before anything its reports reach goes.
    std::unique_ptr<SourceProbe> probe_;
};
