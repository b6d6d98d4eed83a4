#pragma once

#include <string>

#include "base/Expected.h"

// Files a page step writes beside an output, each replaced in one step: the new bytes go into a
// temporary file of a name of its own in the same folder, reach the disk, and are renamed over
// the destination. Whoever looks finds the old file or the new one, never a cut-off one, and a
// failure leaves the old file as it was and no temporary file behind. Several writers may replace
// files in the same folder at once, also the same file.
namespace FileReplacement {

// Replaces path with bytes; the error is the system's reason.
Expected<void> write(const std::string& path, const std::string& bytes);
// Replaces to with a copy of the file from; the error is the system's reason.
Expected<void> copy(const std::string& from, const std::string& to);

}  // namespace FileReplacement
