#include "container/CryptedFileOutputStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/Diagnostics.h"
#include "container/CrxCipher.h"
#include "container/StagingName.h"

namespace {

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A hidden name beside the destination that no other stream of any process uses: the process
// id, a counter and the host, created exclusively so an existing file is never taken over.
std::string hiddenName(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    static const std::string host = StagingName::thisHost();
    return StagingName::compose(path, ::getpid(), counter.fetch_add(1), host);
}

}  // namespace

CryptedFileOutputStream::CryptedFileOutputStream(const std::string& path, Staging staging)
    : path_(path), folder_(folderOf(path)) {
    int descriptor = -1;
    if (staging == Staging::Unnamed) descriptor = openUnnamed();
    if (descriptor < 0 &&
        (staging == Staging::Named || errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        descriptor = openNamed();
    }
    if (descriptor < 0) {
        recordFailure("create", errno);
        return;
    }
    file_.reset(::fdopen(descriptor, "wb"));
    if (!file_) {
        recordFailure("create", errno);
        ::close(descriptor);
        if (!temporaryPath_.empty()) ::unlink(temporaryPath_.c_str());
        temporaryPath_.clear();
    }
}

CryptedFileOutputStream::~CryptedFileOutputStream() {
    if (!closed_) close();
}

int CryptedFileOutputStream::openUnnamed() {
#ifdef O_TMPFILE
    // The file is given a name only at commit, through /proc; without /proc that is impossible,
    // so the hidden name serves from the start.
    if (::access("/proc/self/fd", X_OK) != 0) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
#else
    errno = EOPNOTSUPP;
    return -1;
#endif
}

int CryptedFileOutputStream::openNamed() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = hiddenName(path_);
        const int descriptor = ::open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            temporaryPath_ = name;
            return descriptor;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

void CryptedFileOutputStream::recordFailure(const char* action, int errorNumber) {
    if (!error_.empty()) return;
    error_ = std::string("cannot ") + action + " " + path_ + ": " +
             (errorNumber != 0 ? std::strerror(errorNumber) : "unknown error");
}

void CryptedFileOutputStream::write(const uint8_t* buffer, int64_t length) {
    if (closed_) {
        Diagnostics::report("WARNING : write after close in CryptedFileOutputStream.");
        return;
    }
    if (length <= 0 || buffer == nullptr) return;
    // tell() must go on counting what callers handed over, so body offsets stay consistent
    // even when the bytes no longer reach the disk.
    written_ += length;
    const auto count = static_cast<std::size_t>(length);
    const uint8_t* bytes = buffer;
    if (cipherMode_ == 1 && !key_.empty()) {
        if (scratch_.size() < count) scratch_.resize(count);
        keyPosition_ =
            crxApply(key_.data(), key_.size(), keyPosition_, buffer, scratch_.data(), count);
        bytes = scratch_.data();
    }
    if (failed() || !file_) return;
    errno = 0;
    if (std::fwrite(bytes, 1, count, file_.get()) != count) {
        recordFailure("write", errno);
        return;
    }
    errno = 0;
    if (std::fflush(file_.get()) != 0) recordFailure("write", errno);
}

bool CryptedFileOutputStream::nameTemporary() {
    if (!temporaryPath_.empty()) return true;
    // An unnamed file gets its name through its /proc entry, which links the open file itself.
    const std::string self = "/proc/self/fd/" + std::to_string(::fileno(file_.get()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = hiddenName(path_);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temporaryPath_ = name;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

void CryptedFileOutputStream::commit() {
    if (closed_ || committed_ || failed() || !file_) return;
    const int descriptor = ::fileno(file_.get());
    errno = 0;
    if (std::fflush(file_.get()) != 0 || ::fsync(descriptor) != 0) {
        recordFailure("write", errno);
        return;
    }
    struct stat existing;
    const bool replacing = ::stat(path_.c_str(), &existing) == 0;
    // A replaced file keeps its permissions; a new one has the usual 0666 less the umask.
    if (replacing && S_ISREG(existing.st_mode)) ::fchmod(descriptor, existing.st_mode & 0777);
    const char* action = replacing ? "replace" : "create";
    if (!nameTemporary()) {
        recordFailure(action, errno);
        return;
    }
    // rename() swaps the names in one step: whoever looks finds the old file or the new one.
    if (::rename(temporaryPath_.c_str(), path_.c_str()) != 0) {
        recordFailure(action, errno);
        return;
    }
    temporaryPath_.clear();
    committed_ = true;
    // The new name must survive a power cut too; a folder that cannot be synced still holds it.
    const int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

void CryptedFileOutputStream::close() {
    if (closed_) {
        Diagnostics::report("WARNING : stream already closed in CryptedFileOutputStream.");
        return;
    }
    closed_ = true;
    if (file_) {
        errno = 0;
        const bool flushed = std::fflush(file_.get()) == 0;
        const int flushError = errno;
        errno = 0;
        const bool closedOk = std::fclose(file_.release()) == 0;
        if (!flushed) {
            recordFailure("write", flushError);
        } else if (!closedOk) {
            recordFailure("close", errno);
        }
    }
    // An uncommitted file is unfinished: it must not outlive the stream under any name.
    if (!temporaryPath_.empty()) {
        ::unlink(temporaryPath_.c_str());
        temporaryPath_.clear();
    }
}

void CryptedFileOutputStream::seek(int64_t offset) {
    if (closed_) {
        Diagnostics::report("WARNING : seek after close in CryptedFileOutputStream.");
        return;
    }
    mark_ = 0;
    if (failed() || !file_) return;
    errno = 0;
    const int result = offset == -1 ? ::fseeko(file_.get(), 0, SEEK_END)
                                    : ::fseeko(file_.get(), static_cast<off_t>(offset), SEEK_SET);
    if (result != 0) recordFailure("seek in", errno);
}

void CryptedFileOutputStream::setCipher(int32_t mode, const uint8_t* key, int32_t length) {
    key_.clear();
    keyPosition_ = 0;
    cipherMode_ = mode;
    // An empty key would leave nothing to XOR with; such a stream writes plainly.
    if (mode == 1 && key != nullptr && length > 0) key_.assign(key, key + length);
}
