/*
 * Works out where the settings file lies and installs it as the program's wxConfig store.
 * UseSettingsFile() must run before code that reads or writes settings through
 * wxConfigBase::Get().
 */
#include "ui/UserFolders.h"

#include <wx/app.h>
#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/stdpaths.h>

namespace {

const char* const kFolderName = "ardentcast";

// The XDG layout makes the toolkit follow XDG_CONFIG_HOME and XDG_CACHE_HOME.
wxStandardPaths& xdgPaths() {
    wxStandardPaths& paths = wxStandardPaths::Get();
    // The paths object is shared by the whole process, so this layout also holds for later users
    // of it.
    paths.SetFileLayout(wxStandardPaths::FileLayout_XDG);
    return paths;
}

// An existing folder counts as success; otherwise missing parents are made too, open to the user
// alone.
bool makeFolder(const wxString& folder) {
    return wxFileName::DirExists(folder) || wxFileName::Mkdir(folder, 0700, wxPATH_MKDIR_FULL);
}

}  // namespace

wxString SettingsFilePath() {
    wxFileName file(xdgPaths().GetUserConfigDir(), "ardentcast.conf");
    file.AppendDir(kFolderName);
    return file.GetFullPath();
}

void UseSettingsFile() {
    const wxFileName file(SettingsFilePath());
    makeFolder(file.GetPath());
    // Set() returns the store used before, which is now ours to delete; pointers to it taken
    // earlier become invalid.
    delete wxConfigBase::Set(new wxFileConfig(wxTheApp ? wxTheApp->GetAppName() : wxString(),
                                              wxTheApp ? wxTheApp->GetVendorName() : wxString(),
                                              file.GetFullPath(), wxEmptyString,
                                              wxCONFIG_USE_LOCAL_FILE));
}
