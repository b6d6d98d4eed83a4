#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "media/RgbPicture.h"

// A still of a source video for the user to recognise it by: a picture from about a tenth into
// its first video stream. Decodes from the keyframe before that point and never further than a
// few seconds of pictures, so a long stretch between keyframes cannot keep it busy.
class SourceStill {
public:
    // The picture fitted within maxWidth × maxHeight; empty when the file has no decodable video
    // or cancel became true on the way. Blocks while the file is read: call it off the UI
    // thread.
    static RgbPicture grab(const std::string& path, int32_t maxWidth, int32_t maxHeight,
                           const std::atomic<bool>* cancel = nullptr);
};
