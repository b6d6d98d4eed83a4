/*
 * Runs a private Slurm cluster of one node on the local machine, with its files in a temporary
 * folder. The constructor goes through start(), which brings up munged, writes slurm.conf,
 * launches slurmctld and slurmd, and then polls until the node is idle. That order is needed
 * because the Slurm daemons authenticate through munged's socket and read the configuration as
 * they start. If a step fails, why_ holds the reason and whatever was already running is stopped.
 */
#include "tests/cli/OneNodeSlurm.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/OldOutput.h"
#include "tests/support/TestMedia.h"

namespace {

using namespace std::chrono_literals;

// A port nobody listens on now; the daemons bind it a moment later.
int freePort() {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket < 0) return -1;
    // The port stays zero, which asks the kernel to pick a free one; getsockname then tells which.
    // The result is -1 if a step fails.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(socket);
    return port;
}

std::string hostName() {
    // Zero-filled and one byte longer than the length passed, so the name is terminated even if it
    // is cut.
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    const std::string full = name;
    // Turns node7.lab into node7. Without a dot, find gives npos and the name is kept whole.
    return full.substr(0, full.find('.'));
}

// The shell only looks the name up and does not run it. The name is pasted in unquoted, so it must
// be a plain word.
bool haveProgram(const std::string& name) {
    return runCommand("command -v " + name + " >/dev/null 2>&1") == 0;
}

// Does nothing for a daemon that was never started or is already stopped, so start() may fail at
// any stage and the destructor may follow a failed start.
void stop(std::unique_ptr<ChildProcess>& daemon) {
    if (!daemon) return;
    daemon->signal(SIGTERM);
    daemon->waitFor(10s);  // killed at the limit
    daemon.reset();
}

}  // namespace

// A failed start does not throw. Daemons are stopped in the reverse of their starting order, so
// munged outlasts the two that authenticate through it.
OneNodeSlurm::OneNodeSlurm() {
    if (!start()) {
        stop(node_);
        stop(controller_);
        stop(munged_);
    }
}

OneNodeSlurm::~OneNodeSlurm() {
    stop(node_);
    stop(controller_);
    stop(munged_);
}

// A prefix for shell commands, as in waitForIdleNode(), that points Slurm's client programs at
// this cluster and not at one set up on the machine.
std::string OneNodeSlurm::environment() const {
    return "SLURM_CONF='" + dir_.file("slurm.conf") + "'";
}

// Files that do not exist yet are skipped, so this works at any stage of the start.
std::string OneNodeSlurm::logs() const {
    std::string text;
    for (const char* name :
         {"munged.log", "slurmctld.log", "slurmd.log", "daemons/munged/child.err",
          "daemons/slurmctld/child.err", "daemons/slurmd/child.err"}) {
        if (fileExists(dir_.file(name))) {
            text += std::string("--- ") + name + "\n" + readFile(dir_.file(name));
        }
    }
    return text;
}

bool OneNodeSlurm::start() {
    for (const char* program : {"munged", "mungekey", "slurmctld", "slurmd", "sbatch", "sinfo"}) {
        if (!haveProgram(program)) {
            why_ = std::string(program) +
                   " is not installed (Debian: slurmctld slurmd slurm-client munge)";
            return false;
        }
    }
    if (::geteuid() != 0) {
        why_ = "the Slurm daemons of the test run as root, and this test does not";
        return false;
    }
    // munged refuses a key or socket folder that others may write into.
    const std::string munge = dir_.file("munge");
    std::filesystem::create_directories(munge);
    // logs() looks for each daemon's child.err in these folders.
    for (const char* daemon : {"munged", "slurmctld", "slurmd"}) {
        std::filesystem::create_directories(dir_.file(std::string("daemons/") + daemon));
    }
    for (const char* folder : {"state", "spool"})
        std::filesystem::create_directory(dir_.file(folder));
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all);
    std::filesystem::permissions(munge, std::filesystem::perms::owner_all);
    const std::string key = munge + "/munge.key";
    const std::string socket = munge + "/munge.socket";
    if (runCommand("mungekey -c -k '" + key + "' 2>&1") != 0) {
        why_ = "mungekey could not make a key";
        return false;
    }
    // --foreground keeps munged from detaching, so running() and the stop signal concern the
    // daemon itself. The -D of the two Slurm daemons does the same.
    munged_ = std::make_unique<ChildProcess>(
        "/usr/sbin/munged",
        std::vector<std::string>{"--foreground", "--force", "--key-file=" + key,
                                 "--socket=" + socket, "--pid-file=" + munge + "/munged.pid",
                                 "--seed-file=" + munge + "/munged.seed",
                                 "--log-file=" + dir_.file("munged.log")},
        dir_.file("daemons/munged"));
    const auto deadline = std::chrono::steady_clock::now() + hangLimit;
    while (!fileExists(socket)) {
        // Asking running() as well ends the wait as soon as munged exits, instead of after
        // hangLimit.
        if (!munged_->running() || std::chrono::steady_clock::now() > deadline) {
            why_ = "munged did not start:\n" + logs();
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }

    const int controllerPort = freePort();
    const int nodePort = freePort();
    const std::string host = hostName();
    // Ports, munge socket, state, spool, pid and log files are all the cluster's own, so it does
    // not mix with an installed Slurm. The same host name has to appear in SlurmctldHost, in
    // NodeName and in slurmd's -N argument, or slurmd would not find its own entry.
    writeFile(dir_.file("slurm.conf"),
              "ClusterName=ardentcast-test\n"
              "SlurmctldHost=" +
                  host +
                  "(127.0.0.1)\n"
                  "SlurmctldPort=" +
                  std::to_string(controllerPort) +
                  "\n"
                  "SlurmdPort=" +
                  std::to_string(nodePort) +
                  "\n"
                  "SlurmUser=root\nSlurmdUser=root\n"
                  "AuthType=auth/munge\nCredType=cred/munge\n"
                  "AuthInfo=socket=" +
                  socket +
                  "\n"
                  "StateSaveLocation=" +
                  dir_.file("state") +
                  "\n"
                  "SlurmdSpoolDir=" +
                  dir_.file("spool") +
                  "\n"
                  "SlurmctldPidFile=" +
                  dir_.file("slurmctld.pid") +
                  "\n"
                  "SlurmdPidFile=" +
                  dir_.file("slurmd.pid") +
                  "\n"
                  "SlurmctldLogFile=" +
                  dir_.file("slurmctld.log") +
                  "\n"
                  "SlurmdLogFile=" +
                  dir_.file("slurmd.log") +
                  "\n"
                  "ProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\n"
                  "SelectType=select/cons_tres\nSelectTypeParameters=CR_CPU\n"
                  "MpiDefault=none\nJobAcctGatherType=jobacct_gather/none\n"
                  "AccountingStorageType=accounting_storage/none\nJobCompType=jobcomp/none\n"
                  "MailProg=/bin/true\nReturnToService=2\n"
                  "SchedulerParameters=sched_interval=1\n"
                  "NodeName=" +
                  host +
                  " NodeAddr=127.0.0.1 CPUs=2 State=UNKNOWN\n"
                  "PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP\n");
    const std::string config = dir_.file("slurm.conf");
    controller_ = std::make_unique<ChildProcess>("/usr/sbin/slurmctld",
                                                 std::vector<std::string>{"-D", "-i", "-f", config},
                                                 dir_.file("daemons/slurmctld"));
    node_ = std::make_unique<ChildProcess>("/usr/sbin/slurmd",
                                           std::vector<std::string>{"-D", "-f", config, "-N", host},
                                           dir_.file("daemons/slurmd"));
    return waitForIdleNode();
}

bool OneNodeSlurm::waitForIdleNode() {
    const auto deadline = std::chrono::steady_clock::now() + hangLimit;
    for (;;) {
        std::string state;
        runCommand(environment() + " sinfo -h -o %T 2>/dev/null", &state);
        // sinfo ends its output with a newline, so only the start is compared. This comes before
        // the failure checks, so a node found idle counts even if the deadline has just passed.
        if (state.rfind("idle", 0) == 0) return true;
        if (!controller_->running() || !node_->running() ||
            std::chrono::steady_clock::now() > deadline) {
            why_ =
                "the one-node cluster did not come up (node state \"" + state + "\"):\n" + logs();
            return false;
        }
        std::this_thread::sleep_for(200ms);
    }
}
