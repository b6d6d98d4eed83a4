#pragma once

#include <wx/app.h>
#include <wx/snglinst.h>

#include <memory>

// The program: one copy per user, the settings store's names, the picture formats, the window.
class ArdentcastHomeApp : public wxApp {
public:
    bool OnInit() override;

private:
    // Held for the life of the process; the lock goes with it.
    std::unique_ptr<wxSingleInstanceChecker> instanceChecker_;
};

wxDECLARE_APP(ArdentcastHomeApp);
