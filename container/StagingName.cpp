/*
 * Builds staging names and takes them apart again. parse() relies on the exact order and
 * separators that compose() writes, so the two must change together.
 */
#include "container/StagingName.h"

#include <limits.h>
#include <unistd.h>

namespace {

constexpr char kSuffix[] = ".part";

std::string fileNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Eighteen digits at most, so the number fits a 64-bit long and std::stol does not throw.
bool isDigits(const std::string& text) {
    return !text.empty() && text.size() <= 18 &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::string StagingName::compose(const std::string& destination, long pid, unsigned counter,
                                 const std::string& host) {
    const std::size_t slash = destination.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : destination.substr(0, slash);
    // "out.acf" with pid 12, counter 0 and no host gives "./.out.acf.12-0.part"; "/out.acf" gives
    // "/.out.acf.12-0.part", without a doubled slash.
    return (slash == 0 ? std::string() : folder) + "/." + fileNameOf(destination) + "." +
           std::to_string(pid) + "-" + std::to_string(counter) + (host.empty() ? "" : ".") + host +
           kSuffix;
}

std::optional<StagingName::Writer> StagingName::parse(const std::string& fileName,
                                                      const std::string& destinationName) {
    const std::string head = "." + destinationName + ".";
    const std::size_t suffixLength = sizeof kSuffix - 1;
    // The length check comes first: it keeps head and suffix from overlapping and the subtractions
    // below from wrapping.
    if (fileName.size() <= head.size() + suffixLength ||
        fileName.compare(0, head.size(), head) != 0 ||
        fileName.compare(fileName.size() - suffixLength, suffixLength, kSuffix) != 0) {
        return std::nullopt;
    }
    const std::string middle =
        fileName.substr(head.size(), fileName.size() - head.size() - suffixLength);
    // The first dot ends the serial, since a host may contain dots itself. For "out.acf",
    // ".out.acf.123-4.box.lan.part" leaves "123-4.box.lan": pid 123, host "box.lan". Without a dot
    // the host stays empty.
    const std::size_t dot = middle.find('.');
    const std::string serial = middle.substr(0, dot);
    const std::size_t dash = serial.find('-');
    if (dash == std::string::npos || !isDigits(serial.substr(0, dash)) ||
        !isDigits(serial.substr(dash + 1))) {
        return std::nullopt;
    }
    Writer writer;
    writer.pid = std::stol(serial.substr(0, dash));
    if (dot != std::string::npos) writer.host = middle.substr(dot + 1);
    return writer;
}

std::string StagingName::thisHost() {
    char name[HOST_NAME_MAX + 1] = {};
    // The last byte is held back and stays zero, so even a name cut to fit is terminated.
    if (::gethostname(name, sizeof name - 1) != 0) return "";
    std::string host = name;
    // A name is one path component.
    for (char& c : host) {
        if (c == '/') c = '_';
    }
    return host;
}
