#include "preview/PageFileSet.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "page/PagePaths.h"
#include "page/PlayerPageGenerator.h"

namespace {

// The player's own files are the same for the life of a server: each server has its own secret
// address, so a newer program never meets an older copy. The page and the video are written
// again by each job of the same name.
constexpr char kPlayerCache[] = "private, max-age=86400";
constexpr char kJobCache[] = "no-store";

bool endsWith(const std::string& text, const char* suffix) {
    const std::size_t length = std::strlen(suffix);
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

const char* playerFileType(const std::string& name) {
    if (endsWith(name, ".js")) return "text/javascript";
    if (endsWith(name, ".wasm")) return "application/wasm";
    if (endsWith(name, ".css")) return "text/css";
    if (endsWith(name, ".html")) return "text/html; charset=utf-8";
    if (endsWith(name, ".txt")) return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

bool outOfDescriptors() {
    return errno == EMFILE || errno == ENFILE;
}

}  // namespace

PageFileSet::PageFileSet(const std::string& outputPath)
    : outputPath_(outputPath),
      folder_(PagePaths::besideOutput(outputPath, ".")),
      videoName_(PagePaths::fileNameOf(outputPath)),
      pageName_(PagePaths::fileNameOf(PlayerPageGenerator::pagePathOf(outputPath))) {}

Expected<void> PageFileSet::open() {
    // The folder itself may be reached through a link of the user's (a linked Videos folder);
    // what lies inside it may not.
    folderDescriptor_.reset(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderDescriptor_.valid()) return {};
    return Error{"cannot open the folder " + PagePaths::inQuotes(folder_) + ": " +
                 std::strerror(errno)};
}

PageFileSet::Lookup PageFileSet::openFile(const std::string& path, File& file) const {
    const std::string playerPrefix = std::string(PlayerPageGenerator::kPlayerFolder) + "/";
    std::string name;
    FileDescriptor playerFolder;
    int folder = folderDescriptor_.get();
    if (path == pageName_ || path == videoName_) {
        name = path;
    } else if (path.compare(0, playerPrefix.size(), playerPrefix) == 0) {
        name = path.substr(playerPrefix.size());
        if (name.empty() || name[0] == '.' || name.find('/') != std::string::npos) {
            return Lookup::NotServed;
        }
        playerFolder.reset(::openat(folder, PlayerPageGenerator::kPlayerFolder,
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!playerFolder.valid()) {
            return outOfDescriptors() ? Lookup::NoDescriptor : Lookup::NotServed;
        }
        folder = playerFolder.get();
    } else {
        return Lookup::NotServed;
    }
    FileDescriptor descriptor(
        ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!descriptor.valid()) return outOfDescriptors() ? Lookup::NoDescriptor : Lookup::NotServed;
    struct stat info;
    if (::fstat(descriptor.get(), &info) != 0 || !S_ISREG(info.st_mode)) return Lookup::NotServed;
    file.descriptor = std::move(descriptor);
    file.size = info.st_size;
    if (playerFolder.valid()) {
        file.contentType = playerFileType(name);
        file.cacheControl = kPlayerCache;
    } else {
        file.contentType =
            path == pageName_ ? "text/html; charset=utf-8" : "application/x-ardentcast";
        file.cacheControl = kJobCache;
    }
    return Lookup::Found;
}
