#pragma once

#include <wx/dnd.h>

#include <functional>

// Takes a file dropped on the window as the new source, as if chosen with Browse.
class SourceDropTarget : public wxFileDropTarget {
public:
    using Chooser = std::function<void(const wxString& path)>;

    explicit SourceDropTarget(Chooser choose);

    // The first dropped entry that is a file is chosen; folders and the rest are ignored. True
    // when a file was taken.
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& paths) override;

private:
    Chooser choose_;
};
