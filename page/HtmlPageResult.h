#pragma once

#include <string>
#include <vector>

// What happened to one page and the files it needs; every failed step leaves one readable line in
// problems and the others still run, so the front end can show them all at once.
struct HtmlPageResult {
    std::string pagePath;
    bool pageWritten = false;
    std::vector<std::string> problems;

    // The page's text replaces the file at pagePath in one step; a failure is the first problem.
    static HtmlPageResult written(const std::string& pagePath, const std::string& text);
};
