#pragma once

#include <memory>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

// A Slurm cluster of one node on this machine for the length of a test: munged, slurmctld and
// slurmd in the foreground, on 127.0.0.1 and free ports, with a configuration and state of their
// own in a temporary folder. Needs Debian's slurmctld, slurmd, slurm-client and munge, and root
// (the daemons run as root). When it cannot run, ready() is false and why() says why.
class OneNodeSlurm {
public:
    OneNodeSlurm();
    // Stops the daemons.
    ~OneNodeSlurm();
    OneNodeSlurm(const OneNodeSlurm&) = delete;
    OneNodeSlurm& operator=(const OneNodeSlurm&) = delete;

    bool ready() const { return why_.empty(); }
    const std::string& why() const { return why_; }
    // "SLURM_CONF=..." to put before a client command (sbatch, squeue) in a shell line.
    std::string environment() const;
    // The daemons' logs, for a failure message.
    std::string logs() const;

private:
    bool start();
    bool waitForIdleNode();

    TempDir dir_;
    std::string why_;
    std::unique_ptr<ChildProcess> munged_;
    std::unique_ptr<ChildProcess> controller_;
    std::unique_ptr<ChildProcess> node_;
};
