#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// Machine-readable progress for another program: one block of key=value lines per update, each
// ending with "progress=continue", the last with "progress=end".
class ProgressReport {
public:
    struct Update {
        int32_t stream = 0;  // 1-based, of streams
        int32_t streams = 0;
        int32_t streamPercent = 0;
        int32_t percent = 0;  // of the whole job
        int32_t elapsedSeconds = 0;
        int32_t remainingSeconds = 0;
        int64_t bytesWritten = 0;
    };

    // target: a number names an open file descriptor (which is left open), anything else a file
    // to create or replace. On failure open() is false and error() says why.
    explicit ProgressReport(const std::string& target);
    bool open() const { return file_ != nullptr; }
    const std::string& error() const { return error_; }

    void write(const Update& update);
    // The final block; result is "finished", "cancelled" or "failed".
    void end(const Update& update, const char* result);

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    void block(const Update& update, const char* result, const char* progress);

    std::unique_ptr<std::FILE, FileCloser> file_;
    std::string error_;
    bool broken_ = false;  // the reader went away: stop writing, keep encoding
};
