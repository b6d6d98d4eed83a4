#include "cli/inspect/ThumbnailCommand.h"

#include <sys/resource.h>

#include <charconv>
#include <cstdio>
#include <new>

#include "base/PrintableText.h"
#include "media/PngWriter.h"
#include "thumbnail/AcfThumbnail.h"

namespace {

// The limits of the format keep a thumbnail far below the cap; the cap holds whatever a file
// that passes them still asks for, so that it fails with a reason instead of taking the
// machine's memory. The sanitizers map memory of their own far beyond it, so they run without.
void capMemory() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    rlimit limit;
    if (::getrlimit(RLIMIT_DATA, &limit) != 0) return;
    const auto cap = static_cast<rlim_t>(ThumbnailCommand::kMemoryCap);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= cap) return;
    limit.rlim_cur = cap;
    ::setrlimit(RLIMIT_DATA, &limit);
#endif
}

}  // namespace

std::optional<int32_t> ThumbnailCommand::parseSize(const std::string& text) {
    int32_t size = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, size);
    if (text.empty() || error != std::errc() || stop != end || size < 1 || size > kLargestSize) {
        return std::nullopt;
    }
    return size;
}

int ThumbnailCommand::run(const char* program, int32_t size, const std::string& file,
                          const std::string& outputPath) {
    capMemory();
    const std::string shownFile = PrintableText::escaped(file);
    try {
        const Expected<RgbPicture> thumbnail = AcfThumbnail::make(file, size);
        if (!thumbnail) {
            std::fprintf(stderr, "%s: %s: %s\n", program, shownFile.c_str(),
                         thumbnail.reason().c_str());
            return 1;
        }
        const Expected<void> written = PngWriter::write(*thumbnail, outputPath);
        if (!written) {
            std::fprintf(stderr, "%s: %s\n", program, written.reason().c_str());
            return 1;
        }
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: %s: a thumbnail of it needs more than %lld MiB of memory\n",
                     program, shownFile.c_str(), static_cast<long long>(kMemoryCap >> 20));
        return 1;
    }
    return 0;
}
