#pragma once

#include <cstddef>
#include <optional>
#include <string>

// The command line of ardentcast-batch.
struct BatchOptions {
    std::string manifest;
    std::size_t jobs = 0;              // --jobs N; 0: the default for this machine
    bool force = false;                // redo items whose output is done already
    std::string logPath;               // --log FILE: the journal
    std::optional<std::string> index;  // --index I, checked against the manifest later
    bool dryRun = false;
    bool quiet = false;    // no progress line
    bool verbose = false;  // the engine's diagnostics on standard error
    bool version = false;

    // Parses argv; on a usage error returns nothing and sets error (empty for --help).
    static std::optional<BatchOptions> parse(int argc, char** argv, std::string& error);
    static const char* usage();
};
