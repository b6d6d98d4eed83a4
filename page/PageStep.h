#pragma once

#include <string>
#include <vector>

#include "page/HtmlPageGenerator.h"

// What the page step did: each page with its own result, and every problem in the order met.
struct PageStepResult {
    HtmlPageResult appletPage;  // NAME.htm
    HtmlPageResult playerPage;  // NAME-player.html
    // The paths of the pages written, the applet page first.
    std::vector<std::string> pagesWritten() const;
    std::vector<std::string> problems() const;
};

// The web pages of a finished job: the applet page and the player page beside the output, each
// written by a rename, with the player's files copied next to them. A failed step leaves one
// readable line and the others still run.
class PageStep {
public:
    explicit PageStep(VendorLinks links = VendorLinks::standard());

    // request.applicationDirectory, when empty, is the running program's shared files, where
    // the player's files are found for every front end.
    PageStepResult write(HtmlPageRequest request) const;

private:
    VendorLinks links_;
};
