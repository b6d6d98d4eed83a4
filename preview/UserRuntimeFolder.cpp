/*
 * Picks a private folder by trying the runtime folder first, then a subfolder of the cache folder,
 * and checks ownership and mode on the candidate before returning it.
 */
#include "preview/UserRuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// A folder of this user's that nobody else may enter, so nobody can swap what is put there.
bool isPrivateFolder(const std::string& path) {
    struct stat info;
    // The mask takes the group and other bits: 0700 & 077 is 0 and passes, 0750 & 077 is 050 and
    // fails.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

std::string absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? value : "";
}

}  // namespace

std::string UserRuntimeFolder::path() {
    const std::string runtime = absoluteVariable("XDG_RUNTIME_DIR");
    if (!runtime.empty() && isPrivateFolder(runtime)) return runtime;
    std::string cache = absoluteVariable("XDG_CACHE_HOME");
    if (cache.empty()) {
        const std::string home = absoluteVariable("HOME");
        if (home.empty()) return "";
        cache = home + "/.cache";
    }
    ::mkdir(cache.c_str(), 0700);
    const std::string folder = cache + "/ardentcast";
    ::mkdir(folder.c_str(), 0700);
    // The mkdir results are not looked at, since the folder may exist already; this check decides.
    return isPrivateFolder(folder) ? folder : "";
}
