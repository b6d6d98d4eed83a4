/*
 * Splits and joins paths at the last '/' as plain text, without touching the file system.
 */
#include "page/PagePaths.h"

namespace PagePaths {

std::string fileNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string besideOutput(const std::string& outputPath, const std::string& name) {
    const auto slash = outputPath.rfind('/');
    // For "/a.acf" the cut leaves an empty folder, and the added slash keeps the result in the
    // root.
    return slash == std::string::npos ? name : outputPath.substr(0, slash) + "/" + name;
}

std::string inQuotes(const std::string& path) {
    return "\"" + path + "\"";
}

}  // namespace PagePaths
