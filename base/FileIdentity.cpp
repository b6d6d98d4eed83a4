/*
 * Compares two paths by device and inode or, when either stat fails, by their resolved spelling,
 * which also works for an output not created yet.
 */
#include "base/FileIdentity.h"

#include <sys/stat.h>

#include <filesystem>

namespace FileIdentity {

bool same(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    struct stat first;
    struct stat second;
    if (::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0) {
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    }
    // weakly_canonical resolves links in the part of the path that exists and normalizes the rest;
    // an error on either side makes the answer false.
    const auto resolved = [](const std::string& path, std::error_code& error) {
        const std::filesystem::path absolute = std::filesystem::absolute(path, error);
        return error ? absolute : std::filesystem::weakly_canonical(absolute, error);
    };
    std::error_code leftError;
    std::error_code rightError;
    const std::filesystem::path left = resolved(a, leftError);
    const std::filesystem::path right = resolved(b, rightError);
    return !leftError && !rightError && left == right;
}

}  // namespace FileIdentity
