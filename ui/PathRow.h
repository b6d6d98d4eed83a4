#pragma once

#include <wx/string.h>

#include <functional>
#include <string>

class FrameFitter;
class wxButton;
class wxSizer;
class wxTextCtrl;
class wxWindow;

// A path field with its Browse button, as the window's source and output rows have them: Browse
// opens the chooser in the folder of the path shown, or the home folder while there is none, and
// hands the file chosen on; a chooser closed without a choice changes nothing.
class PathRow {
public:
    // What tells one row from another.
    struct Kind {
        int fieldId;
        int buttonId;
        wxString fieldTip;
        wxString buttonTip;
        wxString chooserMessage;
        wxString filter;
        bool forSaving = false;  // a new file name may be typed in the chooser
    };
    using Chosen = std::function<void(const wxString& path)>;

    // Builds the row into sizer on page.
    PathRow(wxWindow* page, wxSizer* sizer, Kind kind, FrameFitter& fitter, Chosen chosen);

    wxTextCtrl* field() const { return field_; }
    std::string path() const;
    void setPath(const wxString& path);

private:
    void browse();

    Kind kind_;
    Chosen chosen_;
    wxTextCtrl* field_;
    wxButton* button_;
};
