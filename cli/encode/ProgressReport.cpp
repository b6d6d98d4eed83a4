/*
 * Writes progress blocks through one stdio stream, opened either on a copy of a caller's
 * descriptor or on a file. The constructor leaves the stream empty and an error text set when
 * opening fails. Both kinds of block go through the same function, which does nothing once the
 * stream is missing or a flush has failed, so callers need not check between updates.
 */
#include "cli/encode/ProgressReport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>

namespace {

// At most nine digits keeps std::stoi in range, as 999999999 fits an int. A file with a numeric
// name can be given as "./12".
bool isNumber(const std::string& text) {
    return !text.empty() && text.size() <= 9 &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

ProgressReport::ProgressReport(const std::string& target) {
    int descriptor = -1;
    if (isNumber(target)) {
        // A copy, so that closing the report leaves the caller's descriptor open.
        descriptor = ::fcntl(std::stoi(target), F_DUPFD_CLOEXEC, 3);
        if (descriptor < 0) {
            error_ = "file descriptor " + target + " is not open: " + std::strerror(errno);
            return;
        }
    } else {
        descriptor = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (descriptor < 0) {
            error_ = "cannot write " + target + ": " + std::strerror(errno);
            return;
        }
    }
    // On success the stream owns the descriptor and fclose closes it; on failure it must be closed
    // by hand.
    file_.reset(::fdopen(descriptor, "w"));
    if (!file_) {
        // The message is built before close, which could overwrite errno.
        error_ = "cannot write progress to " + target + ": " + std::strerror(errno);
        ::close(descriptor);
    }
}

void ProgressReport::write(const Update& update) {
    block(update, nullptr, "continue");
}

void ProgressReport::end(const Update& update, const char* result) {
    block(update, result, "end");
}

void ProgressReport::block(const Update& update, const char* result, const char* progress) {
    if (!file_ || broken_) return;
    std::fprintf(file_.get(),
                 "stream=%d\nstreams=%d\nstream_percent=%d\npercent=%d\nelapsed_seconds=%d\n"
                 "remaining_seconds=%d\nbytes_written=%" PRId64 "\n",
                 update.stream, update.streams, update.streamPercent, update.percent,
                 update.elapsedSeconds, update.remainingSeconds, update.bytesWritten);
    if (result) std::fprintf(file_.get(), "result=%s\n", result);
    std::fprintf(file_.get(), "progress=%s\n", progress);
    // Each block is read as it comes; a reader that has gone stops only the report.
    if (std::fflush(file_.get()) != 0) broken_ = true;
}
