#pragma once

class FrameFitter;
class wxCheckBox;
class wxSizer;
class wxTextCtrl;
class wxWindow;
struct JobSettings;

// The Settings page's choices: which profiles to encode ("Available Streams", all ticked at
// first) and the time range in whole seconds ("0" for the start and the end of the file).
class StreamSettings {
public:
    // Builds both boxes into sizer on page.
    StreamSettings(wxWindow* page, wxSizer* sizer, FrameFitter& fitter);

    // Puts the profiles and the time texts as the controls hold them into settings.
    void fill(JobSettings& settings) const;

private:
    wxCheckBox* modem_ = nullptr;
    wxCheckBox* lofi_ = nullptr;
    wxCheckBox* hifi_ = nullptr;
    wxTextCtrl* startTime_ = nullptr;
    wxTextCtrl* endTime_ = nullptr;
};
