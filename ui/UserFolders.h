#pragma once

#include <wx/string.h>

// Where the program keeps its per-user files, after the desktop's folder conventions: nothing
// is written directly into the home folder.

// $XDG_CONFIG_HOME/ardentcast/ardentcast.conf (~/.config when the variable is not set).
wxString SettingsFilePath();

// Makes the settings store use SettingsFilePath(); the store's folder is made when missing.
void UseSettingsFile();
