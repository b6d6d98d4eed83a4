#pragma once

#include <string>

// Where the running program's executable lies, and where the files shipped with it are.
namespace ProgramLocation {

// The directory of the running executable; empty when the system does not tell.
std::string directory();

// Where the shared files (the player files) are for a program in programDirectory: an installed
// program in PREFIX/bin finds them in PREFIX/share/ardentcast; a program run from its build
// folder finds them beside itself. Empty when programDirectory is empty.
std::string sharedFilesDirectory(const std::string& programDirectory);
// The same for the running executable.
std::string sharedFilesDirectory();

}  // namespace ProgramLocation
