/*
 * Finds the folder of the running executable by reading the /proc/self/exe link, which Linux
 * provides for every process.
 */
#include "web/ProgramLocation.h"

#include <filesystem>
#include <system_error>

namespace ProgramLocation {

std::string directory() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return executable.parent_path().string();
}

}  // namespace ProgramLocation
