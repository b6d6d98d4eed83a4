#pragma once

#include <string>
#include <vector>

// Partial files that writers of this program left beside an output when they were killed where
// the output's folder could not take a nameless file (NFS): ".NAME.PID-N.HOST.part". Before an
// item runs, those of its output whose writer is gone are removed: written on this host by a
// process that no longer exists, or by a process with this very process id (a container's first
// process, retried under the same host name, has the id its predecessor had), which has not yet
// begun on this output. A file of a living process, or of another host sharing the folder, stays.
class BatchStaleParts {
public:
    struct Removed {
        std::string path;
        long pid = 0;  // the writer that left it
    };

    // Removes the stale partial files of outputPath; what it removed, in no particular order.
    static std::vector<Removed> removeFor(const std::string& outputPath);
};
