/*
 * Keeps a growing byte array with a file position apart from the running total of bytes written,
 * so seeking back overwrites bytes but the total still grows.
 */
#include "tests/support/MemoryOutputStream.h"

#include <algorithm>

#include "container/CrxCipher.h"

void MemoryOutputStream::write(const uint8_t* buffer, int64_t length) {
    if (closed_ || length <= 0) return;
    // A write that would pass the limit is dropped whole: with failAfter 100 and 90 written, 20
    // more bytes store nothing.
    if (failAfter_ >= 0 && written_ + length > failAfter_) {
        if (error_.empty()) error_ = "No space left on device";
        return;
    }
    if (static_cast<int64_t>(bytes_.size()) < filePosition_ + length) {
        bytes_.resize(static_cast<std::size_t>(filePosition_ + length));
    }
    uint8_t* target = bytes_.data() + filePosition_;
    const auto count = static_cast<std::size_t>(length);
    if (mode_ == 1) {
        // The returned key position lets the next write carry on where this one stopped.
        keyPosition_ = crxApply(key_.data(), key_.size(), keyPosition_, buffer, target, count);
    } else {
        std::copy(buffer, buffer + count, target);
    }
    filePosition_ += length;
    written_ += length;
}

void MemoryOutputStream::seek(int64_t offset) {
    if (closed_) return;
    // An offset of -1 means the end of the bytes.
    filePosition_ = offset == -1 ? static_cast<int64_t>(bytes_.size()) : offset;
    mark_ = 0;
}

void MemoryOutputStream::setCipher(int32_t mode, const uint8_t* key, int32_t length) {
    mode_ = mode;
    keyPosition_ = 0;
    key_.clear();
    if (mode == 1 && key && length > 0) key_.assign(key, key + length);
}
