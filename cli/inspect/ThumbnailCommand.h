#pragma once

#include <cstdint>
#include <optional>
#include <string>

// ardentcast-inspect --thumbnail SIZE FILE.acf OUT.png: the picture a file manager shows for an
// ".acf" file, run by the desktop's thumbnailer entry. Prints nothing when it works; a file it
// cannot make a picture of leaves no OUT.png, and an OUT.png already there stays as it was.
class ThumbnailCommand {
public:
    static constexpr int32_t kLargestSize = 4096;

    // SIZE: whole pixels from 1 to kLargestSize; nothing for any other text.
    static std::optional<int32_t> parseSize(const std::string& text);
    // Writes the thumbnail; returns the exit status: 0 written, 1 when FILE.acf gives no picture
    // or OUT.png cannot be written (the reason on standard error, after program).
    static int run(const char* program, int32_t size, const std::string& file,
                   const std::string& outputPath);
};
