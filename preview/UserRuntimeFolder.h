#pragma once

#include <string>

// Where the program keeps a user's short-lived files that others must not touch (the running
// program's lock, the page that carries the preview's secret): the user's runtime folder
// ($XDG_RUNTIME_DIR) when it is theirs and closed to others; otherwise
// $XDG_CACHE_HOME/ardentcast (~/.cache/ardentcast), made private when missing.
class UserRuntimeFolder {
public:
    // Empty when neither folder can be had.
    static std::string path();
};
