#pragma once

#include <string>

// How the page steps name the files they write next to the output.
namespace PagePaths {

std::string fileNameOf(const std::string& path);
// A file beside the output; a bare output name means the current directory, not the root.
std::string besideOutput(const std::string& outputPath, const std::string& name);
// A path as the page steps' messages quote it.
std::string inQuotes(const std::string& path);

}  // namespace PagePaths
