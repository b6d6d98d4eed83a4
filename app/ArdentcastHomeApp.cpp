#include "app/ArdentcastHomeApp.h"

#include <wx/filename.h>
#include <wx/image.h>

#include "preview/UserRuntimeFolder.h"
#include "ui/ConsolePresenter.h"
#include "ui/MessagePresenter.h"
#include "ui/UpdateCheck.h"
#include "ui/UserFolders.h"
#include "ui/mainFrame.h"

namespace {

// The lock's name: fixed, the same in every build, so any two copies meet on it.
const char* const kInstanceLockName = "{6F2C9A41-3B7E-4D05-9A8C-E1D47B20C5F3}";

}  // namespace

wxIMPLEMENT_APP(ArdentcastHomeApp);

bool ArdentcastHomeApp::OnInit() {
    ConsolePresenter::installIfRequested();

    // A lock that cannot be taken at all (no folder for it) does not stop the program.
    instanceChecker_ = std::make_unique<wxSingleInstanceChecker>();
    const wxString lockFolder(UserRuntimeFolder::path());
    if (!lockFolder.empty() && instanceChecker_->Create(kInstanceLockName, lockFolder) &&
        instanceChecker_->IsAnotherRunning()) {
        MessagePresenter::current().showMessage(_("Ardentcast is already running !"),
                                                "Ardentcast Home Edition",
                                                MessagePresenter::Icon::Error, nullptr);
        return false;
    }

    SetVendorName("Pelloria Labs");
    SetAppName("Ardentcast Home");
    UseSettingsFile();

    wxImage::AddHandler(new wxXPMHandler);
    wxImage::AddHandler(new wxPNGHandler);
    wxImage::AddHandler(new wxJPEGHandler);
    wxImage::AddHandler(new wxGIFHandler);

    auto* frame = new mainFrame(nullptr, ID_MAINFRAME, _("Ardentcast Home Edition"),
                                wxDefaultPosition, wxSize(450, 299), mainFrame::kStyle);
    // The desktop passes the file the user opened with the program (the entry's %f).
    if (argc > 1 && wxFileName::FileExists(argv[1])) frame->ChooseSource(argv[1]);
    CheckForUpdatesAtStartup(frame);
    // The update question may already have closed the window to let the updater run.
    if (IsScheduledForDestruction(frame)) return true;
    frame->Show();
    return true;
}
