#include "preview/FileDescriptor.h"

#include <unistd.h>

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

int FileDescriptor::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void FileDescriptor::reset(int fd) {
    // Linux releases the descriptor even when close reports EINTR: no retry.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}
