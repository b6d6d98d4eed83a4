#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "container/OutputStream.h"

// A plain, nameless temporary file in a given folder: a body encoded ahead of its turn is kept
// here and copied into the real output later. The file is unlinked as soon as it is created, so
// nothing is left behind whatever happens to the process.
class SpoolOutputStream : public OutputStream {
public:
    explicit SpoolOutputStream(const std::string& folder);
    ~SpoolOutputStream() override = default;

    void mark() override { mark_ = written_; }
    int64_t bytesSinceMark() const override { return written_ - mark_; }
    int64_t tell() const override { return written_; }
    void write(const uint8_t* buffer, int64_t length) override;
    void close() override {}
    bool canSeek() const override { return false; }
    void seek(int64_t) override {}
    // The spool always holds plain bytes; the real output enciphers them when they are copied.
    void setCipher(int32_t, const uint8_t* = nullptr, int32_t = 0) override {}
    bool failed() const override { return !error_.empty(); }
    std::string lastError() const override { return error_; }

    // Writes everything spooled to out, in order. False when the spool could not be read back.
    bool copyTo(OutputStream& out);

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, FileCloser> file_;
    int64_t written_ = 0;
    int64_t mark_ = 0;
    std::string error_;
};
