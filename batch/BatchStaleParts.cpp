/*
 * Walks the output's folder and narrows its entries down by name, host, process and file type
 * before unlinking any. Doubt keeps a file: when the host is unknown, the folder cannot be opened
 * or a name does not parse, nothing is removed on that ground.
 */
#include "batch/BatchStaleParts.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "container/StagingName.h"

namespace {

// Signal 0 delivers nothing and only tests whether the id exists. Ids of zero and below are
// refused first, as kill() would take them for process groups.
bool processGone(long pid) {
    if (pid <= 0) return false;
    if (pid == static_cast<long>(::getpid())) return true;
    // EPERM: it lives, as another user's.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

std::vector<BatchStaleParts::Removed> BatchStaleParts::removeFor(const std::string& outputPath) {
    std::vector<Removed> removed;
    const std::string host = StagingName::thisHost();
    if (host.empty()) return removed;
    const std::filesystem::path output(outputPath);
    const std::string name = output.filename().string();
    std::error_code error;
    std::filesystem::directory_iterator entries(output.parent_path(), error);
    if (error) return removed;
    for (const auto& entry : entries) {
        const std::string fileName = entry.path().filename().string();
        const auto writer = StagingName::parse(fileName, name);
        if (!writer || writer->host != host || !processGone(writer->pid)) continue;
        struct stat info;
        const std::string path = entry.path().string();
        // lstat() does not follow a symbolic link, so a link with a matching name is not a regular
        // file here and stays.
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (::unlink(path.c_str()) == 0) removed.push_back({path, writer->pid});
    }
    return removed;
}
