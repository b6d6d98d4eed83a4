/*
 * Cuts path texts at their last separator without touching the file system.
 */
#include "job/PathPieces.h"

namespace PathPieces {

std::string directoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return {};
    return path.substr(0, slash);
}

std::string fileNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string baseNameOf(const std::string& fileName) {
    // "show.part1.acf" gives "show.part1". Folders must be cut off first, or a dot in one of them
    // could match.
    const auto dot = fileName.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return fileName.substr(0, dot);
}

}  // namespace PathPieces
