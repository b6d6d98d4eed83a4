#include "container/CryptedFileOutputStream.h"

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

CryptedFileOutputStream::CryptedFileOutputStream(const std::string& path)
    : path_(path), file_(std::fopen(path.c_str(), "wb")) {
    if (!file_) recordFailure("create", errno);
}

CryptedFileOutputStream::~CryptedFileOutputStream() {
    // An owner that forgot close() still gets its bytes on disk; the warning is for misuse only.
    if (!closed_) close();
}

void CryptedFileOutputStream::recordFailure(const char* action, int errorNumber) {
    if (!error_.empty()) return;
    error_ = std::string("cannot ") + action + " " + path_ + ": " +
             (errorNumber != 0 ? std::strerror(errorNumber) : "unknown error");
}

void CryptedFileOutputStream::write(const uint8_t* buffer, int64_t length) {
    if (closed_) {
        std::printf("WARNING : write after close in CryptedFileOutputStream.\n");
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
        for (std::size_t i = 0; i < count; ++i) {
            scratch_[i] = buffer[i] ^ key_[keyPosition_];
            if (++keyPosition_ == key_.size()) keyPosition_ = 0;
        }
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

void CryptedFileOutputStream::close() {
    if (closed_) {
        std::printf("WARNING : stream already closed in CryptedFileOutputStream.\n");
        return;
    }
    closed_ = true;
    if (!file_) return;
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

void CryptedFileOutputStream::seek(int64_t offset) {
    if (closed_) {
        std::printf("WARNING : seek after close in CryptedFileOutputStream.\n");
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
    std::reverse(key_.begin(), key_.end());
}
