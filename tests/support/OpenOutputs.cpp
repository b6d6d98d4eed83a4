/*
 * Walks a process's descriptors under /proc and keeps the largest size among regular files in the
 * folder that are open for writing.
 */
#include "tests/support/OpenOutputs.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The descriptor's open flags, from /proc/PID/fdinfo/N ("flags:" in octal).
bool openForWriting(const std::string& fdinfo) {
    std::ifstream in(fdinfo);
    std::string key;
    while (in >> key) {
        if (key == "flags:") {
            unsigned long flags = 0;
            in >> std::oct >> flags;
            // The access mode is a small number within the flags, not a bit of its own, so it is
            // masked out first.
            return (flags & O_ACCMODE) != O_RDONLY;
        }
        std::string rest;
        std::getline(in, rest);
    }
    return false;
}

}  // namespace

int64_t bytesBeingWritten(pid_t pid, const std::string& folder) {
    namespace fs = std::filesystem;
    const std::string process = "/proc/" + std::to_string(pid);
    std::error_code error;
    int64_t largest = -1;
    // With the error code, a process that is already gone gives an empty loop and so -1.
    for (const auto& entry : fs::directory_iterator(process + "/fd", error)) {
        std::error_code linkError;
        // An unnamed file shows as FOLDER/#INODE (deleted): still a file of the folder.
        const fs::path target = fs::read_symlink(entry.path(), linkError);
        // Paths are compared as text, so folder must be absolute, free of symbolic links and
        // without a trailing slash.
        if (linkError || target.parent_path() != fs::path(folder)) continue;
        if (!openForWriting(process + "/fdinfo/" + entry.path().filename().string())) continue;
        struct stat info;
        // stat follows the /proc link to the open file itself, so it works for a file without a
        // name too.
        if (::stat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            largest = std::max<int64_t>(largest, info.st_size);
        }
    }
    return largest;
}
