#pragma once

#include <optional>
#include <string>

#include "job/JobSettings.h"

// The command line of ardentcast-encode.
struct EncodeOptions {
    JobSettings settings;
    bool info = false;  // --info SOURCE: show what the source holds, encode nothing
    bool json = false;  // --info --json: the same as one JSON object
    bool version = false;
    std::string progressTarget;  // --progress FD|FILE: machine-readable progress goes there
    bool overwrite = false;
    bool quiet = false;
    bool verbose = false;  // the engine's diagnostics on standard error
    bool html = false;     // write the web page beside the output
    bool toolbar = true;   // --no-toolbar leaves the graphic toolbar out of the page
    int threads = 0;       // --threads N: video encoders at once; 0: one per usable core

    // Parses argv; on a usage error returns nothing and sets error (empty for --help).
    static std::optional<EncodeOptions> parse(int argc, char** argv, std::string& error);
    static const char* usage();
};
