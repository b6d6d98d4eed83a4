#include "cli/inspect/ThumbnailCommand.h"

#include <charconv>
#include <cstdio>

#include "media/PngWriter.h"
#include "thumbnail/AcfThumbnail.h"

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
    const AcfThumbnail::Result thumbnail = AcfThumbnail::make(file, size);
    if (thumbnail.picture.empty()) {
        std::fprintf(stderr, "%s: %s: %s\n", program, file.c_str(), thumbnail.error.c_str());
        return 1;
    }
    std::string error;
    if (!PngWriter::write(thumbnail.picture, outputPath, error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return 1;
    }
    return 0;
}
