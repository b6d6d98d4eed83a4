#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "container/OutputStream.h"

// An OutputStream into memory with the same crx and positioning rules as the file stream.
// failAfter makes every write past that many bytes fail, like a full disk.
class MemoryOutputStream : public OutputStream {
public:
    explicit MemoryOutputStream(int64_t failAfter = -1) : failAfter_(failAfter) {}

    void mark() override { mark_ = written_; }
    int64_t bytesSinceMark() const override { return written_ - mark_; }
    int64_t tell() const override { return written_; }
    void write(const uint8_t* buffer, int64_t length) override;
    void commit() override { committed_ = !closed_ && error_.empty(); }
    void close() override { closed_ = true; }
    bool canSeek() const override { return true; }
    void seek(int64_t offset) override;
    void setCipher(int32_t mode, const uint8_t* key, int32_t length) override;
    bool failed() const override { return !error_.empty(); }
    std::string lastError() const override { return error_; }

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    bool closed() const { return closed_; }
    // True once the writer declared the bytes a finished file.
    bool committed() const { return committed_; }

private:
    int64_t failAfter_;
    std::vector<uint8_t> bytes_;
    int64_t filePosition_ = 0;
    int64_t written_ = 0;
    int64_t mark_ = 0;
    bool closed_ = false;
    bool committed_ = false;
    int32_t mode_ = 0;
    std::vector<uint8_t> key_;  // reversed
    std::size_t keyPosition_ = 0;
    std::string error_;
};
