/*
 * Spools bytes through a stdio stream on an unlinked file and later copies them out in chunks. The
 * first error is kept in error_, after which writing and copying are refused.
 */
#include "container/SpoolOutputStream.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

SpoolOutputStream::SpoolOutputStream(const std::string& folder) {
    std::string pattern =
        (folder.empty() ? std::string(".") : folder) + "/.ardentcast-spool-XXXXXX";
    const int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) {
        error_ = "cannot create a temporary file in " + folder + ": " + std::strerror(errno);
        return;
    }
    ::unlink(pattern.c_str());
    file_.reset(::fdopen(descriptor, "w+b"));
    if (!file_) {
        // Without a stream nothing owns the descriptor, so it is closed by hand, after errno has
        // been read.
        error_ = std::string("cannot open a temporary file: ") + std::strerror(errno);
        ::close(descriptor);
    }
}

void SpoolOutputStream::write(const uint8_t* buffer, int64_t length) {
    if (!file_ || failed() || length <= 0) return;
    if (std::fwrite(buffer, 1, static_cast<std::size_t>(length), file_.get()) !=
        static_cast<std::size_t>(length)) {
        error_ = std::string("cannot write a temporary file: ") + std::strerror(errno);
        return;
    }
    written_ += length;
}

bool SpoolOutputStream::copyTo(OutputStream& out) {
    if (!file_ || failed()) return false;
    // Buffered bytes must be flushed, and the position moved to the start, before switching from
    // writing to reading.
    if (std::fflush(file_.get()) != 0 || std::fseek(file_.get(), 0, SEEK_SET) != 0) {
        error_ = std::string("cannot read a temporary file back: ") + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> chunk(1 << 20);
    int64_t left = written_;
    // A failing out ends the loop but still gives true, so the caller must check out.failed() as
    // well.
    while (left > 0 && !out.failed()) {
        // The last chunk is shorter: 2500000 bytes go out as 1048576, 1048576 and 402848.
        const auto wanted = static_cast<std::size_t>(std::min<int64_t>(left, chunk.size()));
        const std::size_t got = std::fread(chunk.data(), 1, wanted, file_.get());
        if (got != wanted) {
            error_ = "cannot read a temporary file back";
            return false;
        }
        out.write(chunk.data(), static_cast<int64_t>(got));
        left -= static_cast<int64_t>(got);
    }
    return true;
}
