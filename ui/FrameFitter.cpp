/*
 * Works in two phases: keepWhole collects controls with their designed widths, then fit turns that
 * list into minimum sizes and lets the sizers work out the frame from them. A later fit reuses the
 * widths of the first but takes the heights anew. Controls are held by plain pointer, so each must
 * still exist whenever fit runs.
 */
#include "ui/FrameFitter.h"

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <algorithm>

namespace {

// wxWidgets caches best sizes, so the whole tree is cleared before measuring; otherwise sizes from
// an earlier theme or font could be used.
void invalidateBestSizes(wxWindow* window) {
    window->InvalidateBestSize();
    for (wxWindow* child : window->GetChildren()) invalidateBestSizes(child);
}

}  // namespace

FrameFitter::FrameFitter(wxFrame& frame, wxSize requested) : frame_(frame), requested_(requested) {}

void FrameFitter::keepWhole(wxWindow* control, int givenWidth, const wxString& longestText) {
    sized_.push_back({control, givenWidth, longestText});
}

// The given width is a floor: a button given 48 whose best width is 62 gets 62, and one whose best
// is 40 stays at 48. Controls that are neither text fields nor buttons keep the given width.
int FrameFitter::measureWidth(const SizedControl& sized) {
    int width = sized.givenWidth;
    if (auto* field = dynamic_cast<wxTextCtrl*>(sized.control)) {
        if (!sized.longestText.empty()) {
            const int textWidth = field->GetTextExtent(sized.longestText).x;
            width = std::max(width, field->GetSizeFromTextSize(textWidth).x);
        }
    } else if (auto* button = dynamic_cast<wxButton*>(sized.control)) {
        width = std::max(width, button->GetBestSize().x);
        if (!sized.longestText.empty()) {
            // Room for its other label too, so changing it never cuts the text.
            const wxString shown = button->GetLabel();
            button->SetLabel(sized.longestText);
            button->InvalidateBestSize();
            width = std::max(width, button->GetBestSize().x);
            button->SetLabel(shown);
            // Drops the size cached for the longer label, which is no longer the one shown.
            button->InvalidateBestSize();
        }
    }
    return width;
}

void FrameFitter::fit(wxWindow* notebook, int leastHeight) {
    invalidateBestSizes(&frame_);
    for (SizedControl& sized : sized_) {
        const wxSize best = sized.control->GetBestSize();
        // Widths are measured once, from the fonts; heights again on screen, where the theme's
        // own minimum heights apply.
        if (sized.width < 0) sized.width = measureWidth(sized);
        sized.control->SetMinSize(wxSize(sized.width, best.y));
    }
    // The tabs and the tallest page decide the notebook's height.
    notebook->SetMinSize(wxDefaultSize);
    notebook->InvalidateBestSize();
    notebook->SetMinSize(wxSize(-1, std::max(leastHeight, notebook->GetBestSize().y)));

    // Lifts the limits set by an earlier fit, which would otherwise hold the frame at its old
    // size.
    frame_.SetSizeHints(wxDefaultSize, wxDefaultSize);
    frame_.Fit();
    const wxSize fitted = frame_.GetSize();
    // Each axis is decided alone: 400x500 requested and 430x480 fitted gives 430x500.
    const wxSize size(std::max(requested_.x, fitted.x), std::max(requested_.y, fitted.y));
    // Equal minimum and maximum keep the user from resizing the frame.
    frame_.SetSizeHints(size, size);
    frame_.SetSize(size);
    frame_.Layout();
}
