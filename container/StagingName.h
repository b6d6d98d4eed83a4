#pragma once

#include <optional>
#include <string>

// The hidden name of a file being written beside its destination, where the file cannot stay
// without a name until it is complete (a file system without O_TMPFILE, such as NFS):
// ".NAME.PID-N.HOST.part". The writer's process id and host let a later run on the same host
// tell a file whose writer died (removed as stale) from one still being written, by this host or
// by another sharing the folder.
class StagingName {
public:
    struct Writer {
        long pid = 0;
        std::string host;
    };

    // The hidden path beside destination for the counter-th file of process pid on host.
    static std::string compose(const std::string& destination, long pid, unsigned counter,
                               const std::string& host);
    // Who writes fileName (a name in the destination's folder), when it is a staging file of the
    // destination named destinationName; nothing otherwise.
    static std::optional<Writer> parse(const std::string& fileName,
                                       const std::string& destinationName);
    // This machine's name as staging names carry it; empty when the system does not tell.
    static std::string thisHost();
};
