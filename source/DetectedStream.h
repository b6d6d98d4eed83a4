#pragma once

#include <cstdint>

#include "media/MediaType.h"

// One audio or video stream the decoding layer can deliver. Subtitle, data and attachment
// streams and attached cover pictures are not listed.
struct DetectedStream {
    MajorType major = MajorType::Other;
    double length = -1.0;    // seconds; -1.0 when the file does not say
    double frameRate = 0.0;  // video: the constant rate the graph delivers frames at; 0.0 unknown
    int32_t width = 0;       // video: the (even) size the graph delivers
    int32_t height = 0;
    int32_t sourceWidth = 0;  // video: the picture's own size, odd or even
    int32_t sourceHeight = 0;
    int32_t channels = 0;    // audio: channels of the source
    int32_t sampleRate = 0;  // audio: rate of the source (the rate the graph delivers)
    bool decodable = false;  // a decoder opens for the stream
};
