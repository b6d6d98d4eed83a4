/*
 * Passes the first dropped path that names an existing file to the callback; later files are not
 * looked at.
 */
#include "ui/SourceDropTarget.h"

#include <wx/filename.h>

SourceDropTarget::SourceDropTarget(Chooser choose) : choose_(std::move(choose)) {}

bool SourceDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& paths) {
    for (const wxString& path : paths) {
        if (!wxFileName::FileExists(path)) continue;
        choose_(path);
        return true;
    }
    return false;
}
