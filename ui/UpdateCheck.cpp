/*
 * Asks whether to look for an update and hands over to the updater program. The startup check adds
 * a once-a-day test and then takes the same path as a direct AskForUpdate(): the answer leads to
 * LaunchUpdater(), which builds the argument text, and on to StartUpdaterIn(), which runs the
 * program and closes the window. The last day asked is kept in the shared wxConfig store, so that
 * store must be set up before the startup check.
 */
#include "ui/UpdateCheck.h"

#include <wx/config.h>
#include <wx/datetime.h>
#include <wx/filename.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>
#include <wx/window.h>

#include "ui/MessagePresenter.h"

namespace {

const char* const kLastQuestionKey = "/General/CFU";
const char* const kUpdaterName = "webupdater";

wxString ProgramOwnDirectory() {
    return wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath();
}

// The quotes keep a value with blanks as one argument when the command is split: "--res" and "a b"
// give --res="a b" after a leading blank.
wxString quotedOption(const wxString& option, const wxString& value) {
    return value.empty() ? wxString() : " " + option + "=\"" + value + "\"";
}

}  // namespace

void CheckForUpdatesAtStartup(wxWindow* mainWindow) {
    CheckForUpdatesAtStartup(mainWindow, wxDateTime::Now().Format("%Y-%m-%d"));
}

void CheckForUpdatesAtStartup(wxWindow* mainWindow, const wxString& today) {
    wxConfigBase* config = wxConfigBase::Get(true);
    if (!config) return;
    // A missing key reads as empty text, which differs from a formatted date, so the first run
    // asks. Only equality counts: a clock set back asks again.
    if (config->Read(kLastQuestionKey, wxString()) == today) return;
    config->Write(kLastQuestionKey, today);
    // Saved now: a Yes ends the program through the updater, and a crash must not ask again.
    config->Flush();
    AskForUpdate(mainWindow);
}

void AskForUpdate(wxWindow* mainWindow) {
    const bool yes = MessagePresenter::current().askYesNo(
        _("Do you want to check if there is an update available ?"), _("Ardentcast update manager"),
        nullptr);
    if (!yes) return;
    // The empty address leaves --uri out. The result can be dropped, as a failed start has already
    // been shown to the user.
    LaunchUpdater(mainWindow, true, true, "webupdatedlg.xrc", "wxWebUpdateDlg",
                  "webupdate_home.xml", wxString());
}

wxString UpdaterArguments(bool saveLog, bool restart, const wxString& layoutFile,
                          const wxString& layoutResource, const wxString& descriptionFile,
                          const wxString& address) {
    wxString arguments;
    if (saveLog) arguments += " --savelog";
    if (restart) arguments += " --restart";
    arguments += quotedOption("--xrc", layoutFile);
    arguments += quotedOption("--res", layoutResource);
    arguments += quotedOption("--xml", descriptionFile);
    arguments += quotedOption("--uri", address);
    return arguments;
}

bool LaunchUpdater(wxWindow* mainWindow, bool saveLog, bool restart, const wxString& layoutFile,
                   const wxString& layoutResource, const wxString& descriptionFile,
                   const wxString& address) {
    return StartUpdaterIn(
        ProgramOwnDirectory(),
        UpdaterArguments(saveLog, restart, layoutFile, layoutResource, descriptionFile, address),
        mainWindow);
}

bool StartUpdaterIn(const wxString& directory, const wxString& arguments, wxWindow* mainWindow) {
    const wxFileName updater(directory, kUpdaterName);
    // The process launcher forks before it execs, so a missing program would still look started:
    // check first, then the window is closed only when the updater really runs.
    long pid = 0;
    if (updater.IsFileExecutable()) {
        wxExecuteEnv environment;
        // The child enters this folder before it runs "./webupdater", so a folder name with blanks
        // needs no quoting in the command.
        environment.cwd = directory;
        pid = wxExecute(wxString("./") + kUpdaterName + arguments, wxEXEC_ASYNC, nullptr,
                        &environment);
    }
    // Covers both failures: pid is still 0 when the file is not executable, and wxExecute gives no
    // positive id when the launch fails.
    if (pid <= 0) {
        MessagePresenter::current().showMessage(
            wxString::Format(_("Cannot start the updater \"%s\"."), updater.GetFullPath()),
            _("Ardentcast Home Edition"), MessagePresenter::Icon::Error, nullptr);
        return false;
    }
    if (mainWindow) mainWindow->Close(true);
    return true;
}
