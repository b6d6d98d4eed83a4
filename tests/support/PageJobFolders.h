#pragma once

#include <string>

#include "page/HtmlPageGenerator.h"
#include "tests/support/TempDir.h"

// The two folders a page step works between: the program's, with the applet's files and a small
// player folder, and the job's output folder, with the request for its clip "party.acf".
class PageJobFolders {
public:
    PageJobFolders();

    std::string appDir() const { return temp_.file("program"); }
    std::string playerDir() const { return appDir() + "/ardentcast-player"; }
    std::string outDir() const { return temp_.file("clips"); }
    // A path beside the two folders.
    std::string file(const std::string& name) const { return temp_.file(name); }
    // Modem and LoFi, the larger 320x256, with the toolbar.
    HtmlPageRequest party() const;

private:
    TempDir temp_;
};
