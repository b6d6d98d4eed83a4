#pragma once

#include <wx/string.h>

class wxWindow;

// Looking for a newer version is the job of the separate "webupdater" program beside this one;
// this side only asks the user, starts it with fixed arguments and closes the main window so the
// updater can replace files.

// Asks the update question at most once per local calendar day. The day is stored under
// "/General/CFU" before the question, so answering No does not bring it back the same day.
void CheckForUpdatesAtStartup(wxWindow* mainWindow);
// The same with the local date given as "%Y-%m-%d".
void CheckForUpdatesAtStartup(wxWindow* mainWindow, const wxString& today);

// The update question; on Yes, starts the updater with the standard arguments.
void AskForUpdate(wxWindow* mainWindow);

// Starts the updater from the program's own directory and then closes the main window with
// force. When the updater cannot be started the user sees why and the window stays open.
// Returns whether the updater started.
bool LaunchUpdater(wxWindow* mainWindow, bool saveLog, bool restart, const wxString& layoutFile,
                   const wxString& layoutResource, const wxString& descriptionFile,
                   const wxString& address);

// The updater's argument text, each part with its leading blank; empty texts are left out.
wxString UpdaterArguments(bool saveLog, bool restart, const wxString& layoutFile,
                          const wxString& layoutResource, const wxString& descriptionFile,
                          const wxString& address);

// Starts "webupdater" in directory with the argument text, then closes the main window as
// LaunchUpdater does.
bool StartUpdaterIn(const wxString& directory, const wxString& arguments, wxWindow* mainWindow);
