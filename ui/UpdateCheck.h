#pragma once

class wxWindow;

// Asks once per calendar day, before the main window shows, whether to look for a newer version.
void CheckForUpdatesAtStartup(wxWindow* mainWindow);
