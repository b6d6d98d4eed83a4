#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>

#include <vector>

class wxFrame;
class wxWindow;

// Sizes a fixed-size frame to its controls: each control keeps the width the layout gave it,
// or more where the theme's fonts need more room to show its longest text whole; the frame gets
// the requested size, or more where the controls need it.
class FrameFitter {
public:
    // requested: the frame's size as designed.
    FrameFitter(wxFrame& frame, wxSize requested);

    // Remembers a control's given width; the fit widens it when the theme needs more room to
    // show longestText (or its label) whole.
    void keepWhole(wxWindow* control, int givenWidth, const wxString& longestText = wxString());
    // Sizes the controls and the frame; again once on screen, where the theme's own minimum
    // heights apply. notebook is as high as its tabs and tallest page need, and at least
    // leastHeight.
    void fit(wxWindow* notebook, int leastHeight);

private:
    struct SizedControl {
        wxWindow* control;
        int givenWidth;
        wxString longestText;
        int width = -1;  // measured by the first fit
    };
    static int measureWidth(const SizedControl& sized);

    wxFrame& frame_;
    wxSize requested_;
    std::vector<SizedControl> sized_;
};
