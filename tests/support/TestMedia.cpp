/*
 * Makes media files by running ffmpeg through the shell and hands back a file that already exists
 * without running it again. A new file is written under a name holding the process id and renamed
 * into place only after ffmpeg succeeded, so a path that exists is a finished file.
 */
#include "tests/support/TestMedia.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <stdexcept>

namespace {

bool exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

int runCommand(const std::string& command, std::string* output) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    std::array<char, 4096> chunk;
    std::size_t n;
    // Reads to the end of the pipe even when output is null: a child blocked on a full pipe would
    // never exit, and pclose would wait for it forever.
    while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
        if (output) output->append(chunk.data(), n);
    }
    const int status = ::pclose(pipe);
    // A shell ended by a signal has no exit status and gives -1, like a pipe that could not be
    // opened.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string testMedia(const std::string& name, const std::string& ffmpegArguments) {
    const std::string folder = std::string(ARDENTCAST_BUILD_DIR) + "/test-media";
    ::mkdir(folder.c_str(), 0755);
    const std::string path = folder + "/" + name;
    if (exists(path)) return path;
    // Keep the extension last so ffmpeg picks the container from it.
    const std::string temporary = folder + "/tmp-" + std::to_string(::getpid()) + "-" + name;
    const std::string command =
        "ffmpeg -nostdin -v error -y " + ffmpegArguments + " '" + temporary + "' 2>&1";
    std::string messages;
    if (runCommand(command, &messages) != 0 || !exists(temporary)) {
        ::unlink(temporary.c_str());
        throw std::runtime_error("could not make test media " + name + ": " + messages);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        throw std::runtime_error("could not store test media " + name);
    }
    return path;
}

std::string builtProgram(const std::string& name) {
    return std::string(ARDENTCAST_BUILD_DIR) + "/" + name;
}
