#pragma once

#include <string>

// The output path offered when the user picks a source: the source's base name with ".acf", in
// the folder of the current output path, or beside the source when no output is set yet.
std::string ProposeOutputPath(const std::string& sourcePath, const std::string& currentOutput);
