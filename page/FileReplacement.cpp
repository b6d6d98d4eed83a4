#include "page/FileReplacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>

namespace {

// Writes all of length bytes; false with errno set when the system refuses.
bool writeAll(int descriptor, const char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(descriptor, bytes, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

// A file of a name nobody else uses beside path, made with the usual 0666 less the umask; -1
// with errno set when none can be made. Names of their own let several writers replace files in
// one folder at once.
int createBeside(const std::string& path, std::string& temporary) {
    static const char kDigits[] = "0123456789abcdef";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix;
        for (uint32_t bits = random(), i = 0; i < 8; ++i, bits >>= 4) suffix += kDigits[bits & 15];
        temporary = path + ".part-" + suffix;
        const int descriptor =
            ::open(temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (descriptor >= 0 || errno != EEXIST) return descriptor;
    }
    return -1;
}

// The core of both: fill writes the new content into the open temporary file.
Expected<void> replace(const std::string& path, const std::function<bool(int)>& fill) {
    std::string temporary;
    const int descriptor = createBeside(path, temporary);
    if (descriptor < 0) return Error{std::strerror(errno)};
    bool done = fill(descriptor) && ::fsync(descriptor) == 0;
    int error = done ? 0 : errno;
    struct stat existing;
    // A replaced file keeps its permissions, so a page a web server could read stays readable.
    if (done && ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        ::fchmod(descriptor, existing.st_mode & 0777);
    }
    if (::close(descriptor) != 0 && done) {
        done = false;
        error = errno;
    }
    if (done && ::rename(temporary.c_str(), path.c_str()) != 0) {
        done = false;
        error = errno;
    }
    if (!done) {
        ::unlink(temporary.c_str());
        return Error{std::strerror(error)};
    }
    return {};
}

}  // namespace

namespace FileReplacement {

Expected<void> write(const std::string& path, const std::string& bytes) {
    return replace(path, [&bytes](int descriptor) {
        return writeAll(descriptor, bytes.data(), bytes.size());
    });
}

Expected<void> copy(const std::string& from, const std::string& to) {
    const int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) return Error{std::strerror(errno)};
    Expected<void> copied = replace(to, [source](int descriptor) {
        char chunk[65536];
        for (;;) {
            const ssize_t got = ::read(source, chunk, sizeof chunk);
            if (got == 0) return true;
            if (got < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (!writeAll(descriptor, chunk, static_cast<std::size_t>(got))) return false;
        }
    });
    ::close(source);
    return copied;
}

}  // namespace FileReplacement
