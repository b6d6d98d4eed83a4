#include "ui/SourceStillView.h"

#include <wx/bitmap.h>
#include <wx/image.h>

#include <cstdlib>
#include <cstring>

#include "source/SourceStill.h"

SourceStillView::SourceStillView(wxWindow* parent)
    : wxStaticBitmap(parent, wxID_ANY, wxNullBitmap, wxDefaultPosition, wxSize(kWidth, kHeight), 0,
                     kName) {
    SetMinSize(wxSize(kWidth, kHeight));
    Bind(wxEVT_THREAD, &SourceStillView::OnStillMade, this);
}

SourceStillView::~SourceStillView() {
    StopMaking();
}

void SourceStillView::StopMaking() {
    if (cancel_) cancel_->store(true);
    if (maker_.joinable()) maker_.join();
    cancel_.reset();
}

void SourceStillView::ShowStillOf(const std::string& path) {
    StopMaking();
    SetBitmap(wxNullBitmap);
    making_ = true;
    const uint64_t request = ++request_;
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    maker_ = std::thread([this, path, request, cancel = cancel_] {
        RgbPicture picture = SourceStill::grab(path, kWidth, kHeight, cancel.get());
        // Queued events are thread-safe and die with the view; the join in the destructor
        // comes first, so the view is still there to receive this one.
        auto* event = new wxThreadEvent();
        event->SetExtraLong(static_cast<long>(request));
        event->SetPayload(std::move(picture));
        wxQueueEvent(this, event);
    });
}

void SourceStillView::OnStillMade(wxThreadEvent& event) {
    if (static_cast<uint64_t>(event.GetExtraLong()) != request_) return;
    making_ = false;
    const RgbPicture picture = event.GetPayload<RgbPicture>();
    if (picture.empty()) return;
    // wxImage frees what it owns with free(), so it gets a malloc'ed copy.
    auto* pixels = static_cast<unsigned char*>(std::malloc(picture.pixels.size()));
    if (!pixels) return;
    std::memcpy(pixels, picture.pixels.data(), picture.pixels.size());
    // Its box keeps its size, so the still sits centred in it and nothing else moves.
    SetBitmap(wxBitmap(wxImage(picture.width, picture.height, pixels)));
}
