#pragma once

#include <string>
#include <vector>

#include "encode/MediaType.h"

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

// Opens a file once and reports its streams, in file order (the probes' "media detector").
class MediaDetector {
public:
    explicit MediaDetector(const std::string& path);

    // False when the file cannot be opened as media; error() then says why.
    bool opened() const { return opened_; }
    const std::string& error() const { return error_; }
    const std::vector<DetectedStream>& streams() const { return streams_; }

private:
    bool opened_ = false;
    std::string error_;
    std::vector<DetectedStream> streams_;
};
