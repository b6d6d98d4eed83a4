#pragma once

#include <wx/event.h>
#include <wx/statbmp.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

// The small still of the source beside "Video Information", so the user sees that the right
// clip was picked. The picture is made on a thread of this view's own, since decoding can take
// a moment and the window must not stop for it; a source that gives no picture shows nothing.
// A newer source cancels the still still being made for the one before, and the thread is
// always joined before the view goes.
class SourceStillView : public wxStaticBitmap {
public:
    // The box the still is scaled to fit.
    static constexpr int kWidth = 96;
    static constexpr int kHeight = 72;
    static constexpr const char* kName = "source still";

    explicit SourceStillView(wxWindow* parent);
    ~SourceStillView() override;
    SourceStillView(const SourceStillView&) = delete;
    SourceStillView& operator=(const SourceStillView&) = delete;

    // Clears the still shown and starts making the one of path.
    void ShowStillOf(const std::string& path);
    // A still is being made and not yet shown (or found missing).
    bool IsMakingStill() const { return making_; }

private:
    void StopMaking();
    void OnStillMade(wxThreadEvent& event);

    std::thread maker_;
    // Shared with the thread, which may outlast the request it serves by the time a join takes.
    std::shared_ptr<std::atomic<bool>> cancel_;
    // Tells the still of the latest request from one of an older request still queued.
    uint64_t request_ = 0;
    bool making_ = false;
};
