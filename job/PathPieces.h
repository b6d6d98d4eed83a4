#pragma once

#include <string>

// Pieces of a path text, with "/" as the separator.
namespace PathPieces {

// The text before the last "/"; empty when there is none or when the only "/" is the first
// character.
std::string directoryOf(const std::string& path);
// The text after the last "/"; the whole path when there is none.
std::string fileNameOf(const std::string& path);
// The text before the last "."; empty when there is none or when the "." is the first character.
std::string baseNameOf(const std::string& fileName);

}  // namespace PathPieces
