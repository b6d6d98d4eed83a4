#include "tests/support/MemoryOutputStream.h"

void MemoryOutputStream::write(const uint8_t* buffer, int64_t length) {
    if (closed_) return;
    if (failAfter_ >= 0 && written_ + length > failAfter_) {
        if (error_.empty()) error_ = "No space left on device";
        return;
    }
    if (static_cast<int64_t>(bytes_.size()) < filePosition_ + length) {
        bytes_.resize(static_cast<std::size_t>(filePosition_ + length));
    }
    for (int64_t i = 0; i < length; ++i) {
        uint8_t byte = buffer[i];
        if (mode_ == 1 && !key_.empty()) {
            byte ^= key_[keyPosition_];
            keyPosition_ = (keyPosition_ + 1) % key_.size();
        }
        bytes_[static_cast<std::size_t>(filePosition_ + i)] = byte;
    }
    filePosition_ += length;
    written_ += length;
}

void MemoryOutputStream::seek(int64_t offset) {
    if (closed_) return;
    filePosition_ = offset == -1 ? static_cast<int64_t>(bytes_.size()) : offset;
    mark_ = 0;
}

void MemoryOutputStream::setCipher(int32_t mode, const uint8_t* key, int32_t length) {
    mode_ = mode;
    keyPosition_ = 0;
    key_.clear();
    if (mode == 1 && key)
        key_.assign(std::reverse_iterator(key + length), std::reverse_iterator(key));
}
