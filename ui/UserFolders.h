#pragma once

#include <wx/string.h>

// Where the program keeps its per-user files, after the desktop's folder conventions: nothing
// is written directly into the home folder.

// $XDG_CONFIG_HOME/ardentcast/ardentcast.conf (~/.config when the variable is not set).
wxString SettingsFilePath();

// $XDG_RUNTIME_DIR when it names a folder, otherwise $XDG_CACHE_HOME/ardentcast (~/.cache);
// made, private to the user, when missing. Empty when no such folder can be had.
wxString InstanceLockFolder();

// Makes the settings store use SettingsFilePath(); the store's folder is made when missing.
void UseSettingsFile();
