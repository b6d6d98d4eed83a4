#pragma once

#include <sys/types.h>

#include <string>

#include "base/Expected.h"

// Starts the user's browser on an address with xdg-open, as a desktop does. The opener runs in a
// session of its own, so the Ctrl-C that ends this program does not close the browser with it;
// with the signals this program blocks unblocked (a blocked signal stays blocked across exec);
// and with its output sent nowhere, so that a browser's chatter does not mix with this program's
// lines.
class BrowserLauncher {
public:
    BrowserLauncher() = default;
    // Collects the opener when it has ended; one still running is left to the system.
    ~BrowserLauncher();
    BrowserLauncher(const BrowserLauncher&) = delete;
    BrowserLauncher& operator=(const BrowserLauncher&) = delete;

    // The error: no opener can be started.
    Expected<void> launch(const std::string& address);
    // Without waiting: once the opener has ended, what went wrong; a success while it runs.
    Expected<void> collect();

private:
    pid_t pid_ = -1;
};
