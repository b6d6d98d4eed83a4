#include "ui/SourceStillView.h"

#include <wx/bitmap.h>
#include <wx/image.h>

#include <cstdlib>
#include <cstring>

SourceStillView::SourceStillView(wxWindow* parent)
    : wxStaticBitmap(parent, wxID_ANY, wxNullBitmap, wxDefaultPosition, wxSize(kWidth, kHeight), 0,
                     kName) {
    SetMinSize(wxSize(kWidth, kHeight));
}

void SourceStillView::AwaitStill() {
    SetBitmap(wxNullBitmap);
    making_ = true;
}

void SourceStillView::ShowStill(const RgbPicture& picture) {
    making_ = false;
    if (picture.empty()) return;
    // wxImage frees what it owns with free(), so it gets a malloc'ed copy.
    auto* pixels = static_cast<unsigned char*>(std::malloc(picture.pixels.size()));
    if (!pixels) return;
    std::memcpy(pixels, picture.pixels.data(), picture.pixels.size());
    // Its box keeps its size, so the still sits centred in it and nothing else moves.
    SetBitmap(wxBitmap(wxImage(picture.width, picture.height, pixels)));
}
