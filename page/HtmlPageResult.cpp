/*
 * Writes a page's text and starts the result to which later steps add their problems.
 */
#include "page/HtmlPageResult.h"

#include "page/FileReplacement.h"
#include "page/PagePaths.h"

HtmlPageResult HtmlPageResult::written(const std::string& pagePath, const std::string& text) {
    HtmlPageResult result;
    result.pagePath = pagePath;
    const Expected<void> replaced = FileReplacement::write(pagePath, text);
    result.pageWritten = replaced.hasValue();
    // A failure is only noted; the result still goes back, so the caller can carry on.
    if (!replaced) {
        result.problems.push_back("Cannot write the web page " + PagePaths::inQuotes(pagePath) +
                                  ": " + replaced.reason() + ".");
    }
    return result;
}
