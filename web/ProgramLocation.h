#pragma once

#include <string>

// Where the running program's executable lies, for the files shipped beside it.
namespace ProgramLocation {

// The directory of the running executable; empty when the system does not tell.
std::string directory();

}  // namespace ProgramLocation
