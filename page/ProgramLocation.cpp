/*
 * Asks the system for the running executable's path, then looks for the shared files in the
 * installed layout and falls back to the program's own directory.
 */
#include "page/ProgramLocation.h"

#include <filesystem>
#include <system_error>

namespace ProgramLocation {

std::string directory() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return executable.parent_path().string();
}

std::string sharedFilesDirectory(const std::string& programDirectory) {
    std::string program = programDirectory;
    while (program.size() > 1 && program.back() == '/') program.pop_back();
    if (program.empty()) return {};
    // "/opt/x/bin" leads to "/opt/x/share/ardentcast". Trailing slashes had to go first, since
    // parent_path of "/opt/x/bin/" is only "/opt/x/bin".
    const std::filesystem::path installed =
        std::filesystem::path(program).parent_path() / "share" / "ardentcast";
    std::error_code error;
    if (std::filesystem::is_directory(installed, error)) return installed.string();
    return programDirectory;
}

std::string sharedFilesDirectory() {
    return sharedFilesDirectory(directory());
}

}  // namespace ProgramLocation
