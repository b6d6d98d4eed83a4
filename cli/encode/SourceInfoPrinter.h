#pragma once

#include "cli/encode/EncodeOptions.h"

// ardentcast-encode --info: what a source holds and whether it can be encoded, as the window's
// "Video Information" lines or, with --json, as one JSON object with the projection of the chosen
// profiles. Writes nothing but standard output and error.
class SourceInfoPrinter {
public:
    // Returns the exit status: 0 for a source that can be encoded, 2 otherwise.
    static int show(const EncodeOptions& options);
};
