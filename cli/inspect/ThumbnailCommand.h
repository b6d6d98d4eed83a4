#pragma once

#include <cstdint>
#include <optional>
#include <string>

// ardentcast-inspect --thumbnail SIZE FILE.acf OUT.png: the picture a file manager shows for an
// ".acf" file, run by the desktop's thumbnailer entry. Prints nothing when it works; a file it
// cannot make a picture of leaves no OUT.png, and an OUT.png already there stays as it was.
// File managers run it on every file a user downloads, several at once, so one run may take at
// most kMemoryCap of memory.
class ThumbnailCommand {
public:
    static constexpr int32_t kLargestSize = 4096;
    // The most data memory (heap and private mappings) one run may take, bytes.
    static constexpr int64_t kMemoryCap = 200LL * 1024 * 1024;

    // SIZE: whole pixels from 1 to kLargestSize; nothing for any other text.
    static std::optional<int32_t> parseSize(const std::string& text);
    // Caps the process's memory, then writes the thumbnail; returns the exit status: 0 written,
    // 1 when FILE.acf gives no picture or OUT.png cannot be written (the reason on standard
    // error, after program).
    static int run(const char* program, int32_t size, const std::string& file,
                   const std::string& outputPath);
};
