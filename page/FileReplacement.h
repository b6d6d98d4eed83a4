#pragma once

#include <string>

// Files a page step writes beside an output, each replaced in one step: the new bytes go into a
// temporary file of a name of its own in the same folder, reach the disk, and are renamed over
// the destination. Whoever looks finds the old file or the new one, never a cut-off one, and a
// failure leaves the old file as it was and no temporary file behind. Several writers may replace
// files in the same folder at once, also the same file.
namespace FileReplacement {

// Replaces path with bytes; on failure false, with the system's reason.
bool write(const std::string& path, const std::string& bytes, std::string& reason);
// Replaces to with a copy of the file from; on failure false, with the system's reason.
bool copy(const std::string& from, const std::string& to, std::string& reason);

}  // namespace FileReplacement
