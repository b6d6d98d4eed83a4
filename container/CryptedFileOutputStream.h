#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "container/OutputStream.h"

// The output file, optionally enciphered with crx: byte j after setCipher(1, key, L) is XORed
// with key[L - 1 - (j mod L)], the key position carrying over from one write to the next.
// Every write is flushed at once. The first failure to create, write, flush, position or close
// the file is kept with a readable reason; later writes are then skipped.
class CryptedFileOutputStream : public OutputStream {
public:
    // Creates or truncates the file; failed() tells whether that worked.
    explicit CryptedFileOutputStream(const std::string& path);
    ~CryptedFileOutputStream() override;
    CryptedFileOutputStream(const CryptedFileOutputStream&) = delete;
    CryptedFileOutputStream& operator=(const CryptedFileOutputStream&) = delete;

    void mark() override { mark_ = written_; }
    int64_t bytesSinceMark() const override { return written_ - mark_; }
    int64_t tell() const override { return written_; }
    void write(const uint8_t* buffer, int64_t length) override;
    void close() override;
    bool canSeek() const override { return true; }
    void seek(int64_t offset) override;
    void setCipher(int32_t mode, const uint8_t* key = nullptr, int32_t length = 0) override;
    bool failed() const override { return !error_.empty(); }
    std::string lastError() const override { return error_; }

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    // Keeps only the first failure: later ones are usually its consequences.
    void recordFailure(const char* action, int errorNumber);

    std::string path_;
    std::unique_ptr<std::FILE, FileCloser> file_;
    bool closed_ = false;
    int64_t mark_ = 0;
    int64_t written_ = 0;
    int32_t cipherMode_ = 0;
    std::vector<uint8_t> key_;  // stored reversed, so the key position simply counts up
    std::size_t keyPosition_ = 0;
    // Enciphered copy of the caller's bytes, kept between writes to avoid reallocating per page.
    std::vector<uint8_t> scratch_;
    std::string error_;
};
