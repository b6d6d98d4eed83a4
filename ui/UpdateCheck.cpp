#include "ui/UpdateCheck.h"

// The daily question comes with the updater support; until then start-up has nothing to ask.
void CheckForUpdatesAtStartup(wxWindow*) {}
