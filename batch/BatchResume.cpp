#include "batch/BatchResume.h"

#include <sys/stat.h>

#include "container/ContainerReader.h"

namespace {

bool isNewer(const struct stat& a, const struct stat& b) {
    if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) return a.st_mtim.tv_sec > b.st_mtim.tv_sec;
    return a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

}  // namespace

BatchResume::State BatchResume::check(const std::string& source, const std::string& output) {
    struct stat outputInfo;
    if (::stat(output.c_str(), &outputInfo) != 0) return State::Missing;
    ContainerReader reader;
    if (!S_ISREG(outputInfo.st_mode) || !reader.open(output)) return State::Incomplete;
    struct stat sourceInfo;
    // A source that is gone has not changed since: the output stands.
    if (::stat(source.c_str(), &sourceInfo) == 0 && !isNewer(outputInfo, sourceInfo)) {
        return State::Older;
    }
    return State::Done;
}
