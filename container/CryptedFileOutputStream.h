#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "container/OutputStream.h"

// The output file, optionally enciphered with crx: byte j after setCipher(1, key, L) is XORed
// with key[L - 1 - (j mod L)], the key position carrying over from one write to the next.
// Every write is flushed at once. The first failure to create, write, flush, position or put the
// file in place is kept with a readable reason; later writes are then skipped.
//
// The bytes go to a temporary file in the destination's folder, and the destination is replaced
// only by commit(), in one step, once the file is complete and on the disk. Until then a file
// already at the destination stays as it was; a stream closed or destroyed without commit()
// leaves nothing behind.
class CryptedFileOutputStream : public OutputStream {
public:
    enum class Staging {
        // A file without a name (O_TMPFILE) where the file system allows it, so even a killed
        // process leaves nothing; otherwise a hidden name beside the destination.
        Unnamed,
        // Always the hidden name beside the destination.
        Named,
    };

    // Creates the temporary file; failed() tells whether that worked.
    explicit CryptedFileOutputStream(const std::string& path, Staging staging = Staging::Unnamed);
    // Discards the temporary file unless it was committed.
    ~CryptedFileOutputStream() override;
    CryptedFileOutputStream(const CryptedFileOutputStream&) = delete;
    CryptedFileOutputStream& operator=(const CryptedFileOutputStream&) = delete;

    void mark() override { mark_ = written_; }
    int64_t bytesSinceMark() const override { return written_ - mark_; }
    int64_t tell() const override { return written_; }
    void write(const uint8_t* buffer, int64_t length) override;
    // Syncs the file to the disk and puts it in place of the destination, replacing a file there
    // (whose permission bits the new one takes over). Does nothing once the stream has failed.
    void commit() override;
    // Closes the file; without a successful commit() the temporary file is removed.
    void close() override;
    bool canSeek() const override { return true; }
    void seek(int64_t offset) override;
    void setCipher(int32_t mode, const uint8_t* key = nullptr, int32_t length = 0) override;
    bool failed() const override { return !error_.empty(); }
    std::string lastError() const override { return error_; }

    bool committed() const { return committed_; }
    // The hidden name of the temporary file; empty while it has none (O_TMPFILE).
    const std::string& temporaryPath() const { return temporaryPath_; }

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    // Returns a descriptor of a new temporary file in the destination's folder, or -1 (errno).
    int openUnnamed();
    int openNamed();
    // Gives the temporary file a hidden name beside the destination (an unnamed file has none).
    bool nameTemporary();
    // Keeps only the first failure: later ones are usually its consequences.
    void recordFailure(const char* action, int errorNumber);

    std::string path_;
    std::string folder_;
    std::string temporaryPath_;  // set while a named temporary file exists
    std::unique_ptr<std::FILE, FileCloser> file_;
    bool closed_ = false;
    bool committed_ = false;
    int64_t mark_ = 0;
    int64_t written_ = 0;
    int32_t cipherMode_ = 0;
    std::vector<uint8_t> key_;  // stored reversed, so the key position simply counts up
    std::size_t keyPosition_ = 0;
    // Enciphered copy of the caller's bytes, kept between writes to avoid reallocating per page.
    std::vector<uint8_t> scratch_;
    std::string error_;
};
