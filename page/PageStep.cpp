/*
 * Runs the two page generators in turn on one request and keeps their results apart, so a problem
 * reported by the first does not keep the second from running.
 */
#include "page/PageStep.h"

#include "page/PlayerPageGenerator.h"
#include "page/ProgramLocation.h"

std::vector<std::string> PageStepResult::pagesWritten() const {
    std::vector<std::string> pages;
    for (const HtmlPageResult* page : {&appletPage, &playerPage}) {
        if (page->pageWritten) pages.push_back(page->pagePath);
    }
    return pages;
}

std::vector<std::string> PageStepResult::problems() const {
    std::vector<std::string> all = appletPage.problems;
    all.insert(all.end(), playerPage.problems.begin(), playerPage.problems.end());
    return all;
}

PageStep::PageStep(VendorLinks links) : links_(std::move(links)) {}

PageStepResult PageStep::write(HtmlPageRequest request) const {
    // Filled in before either generator sees the request, because the player folder is copied from
    // this directory. The request is a copy, so the caller's stays unchanged.
    if (request.applicationDirectory.empty()) {
        request.applicationDirectory = ProgramLocation::sharedFilesDirectory();
    }
    PageStepResult result;
    result.appletPage = HtmlPageGenerator(links_).GenerateHtmlPage(request);
    result.playerPage = PlayerPageGenerator(links_).GeneratePlayerPage(request);
    return result;
}
