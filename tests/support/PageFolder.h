#pragma once

#include <string>

#include "tests/support/TempDir.h"

// An output folder as a job with its player page leaves it, among files of the user's that are
// not part of the page, for the tests of what the loopback server hands out. The files' texts
// are their own names, so an answer shows which file it came from.
class PageFolder {
public:
    // videoBytes: the content of clip.acf (its name when empty).
    explicit PageFolder(const std::string& videoBytes = "");

    const std::string& folder() const { return folder_; }
    std::string file(const std::string& name) const { return folder_ + "/" + name; }
    // The job's output: FOLDER/clip.acf.
    std::string video() const { return file("clip.acf"); }
    // A file beside the folder, which nothing may serve.
    std::string secret() const { return temp_.file("secret.txt"); }

    // What the page needs, relative to the folder.
    static const char* const kPageFiles[];
    // What the folder holds besides, relative to it.
    static const char* const kOtherFiles[];

private:
    TempDir temp_;
    std::string folder_;
};
