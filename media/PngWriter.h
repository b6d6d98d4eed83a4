#pragma once

#include <string>

#include "base/Expected.h"
#include "media/RgbPicture.h"

// Stores a picture as a PNG file. The file appears whole or not at all: the bytes go to a
// temporary file beside it, which takes the name only once it is complete, so a failure or a
// kill never leaves a half-written picture, and an older file of that name stays until then.
class PngWriter {
public:
    // The error: the picture cannot be encoded or stored.
    static Expected<void> write(const RgbPicture& picture, const std::string& path);
};
