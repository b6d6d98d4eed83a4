#pragma once

#include <wx/statbmp.h>

#include "media/RgbPicture.h"

// The small still of the source beside "Video Information", so the user sees that the right
// clip was picked. It only shows: the still is made elsewhere, off the window's thread, and
// handed over once made; a source that gives no picture shows nothing.
class SourceStillView : public wxStaticBitmap {
public:
    // The box the still is scaled to fit.
    static constexpr int kWidth = 96;
    static constexpr int kHeight = 72;
    static constexpr const char* kName = "source still";

    explicit SourceStillView(wxWindow* parent);

    // Clears the still shown: the one of a new source is on its way.
    void AwaitStill();
    // Shows the still made (nothing for an empty picture); the wait is over.
    void ShowStill(const RgbPicture& picture);
    // No still comes for what was awaited; the view stays empty.
    void StopWaiting() { making_ = false; }
    // A still is awaited and not yet shown (or found missing).
    bool IsMakingStill() const { return making_; }

private:
    bool making_ = false;
};
