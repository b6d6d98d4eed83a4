#pragma once

#include <cstdint>

// Lowers a constant frame rate by dropping frames, never by repeating them. Each source frame
// adds target / source to a running sum; a frame is due while the whole part of that sum has not
// fallen behind the frames already encoded. The first frame is always due, and over n source
// frames about n x target / source + 1 are encoded.
class FrameRateThinner {
public:
    FrameRateThinner() = default;
    // A target of 0.0 keeps every frame.
    FrameRateThinner(double sourceRate, double targetRate);

    // Advances by one source frame; true when that frame should be encoded.
    bool due();
    // The due frame was handed to the encoder. A frame that could not be used is not counted,
    // so the next source frame takes its place.
    void count() { ++encodedFrames_; }
    uint32_t encodedFrames() const { return encodedFrames_; }

private:
    double step_ = 0.0;
    double sum_ = 0.0;
    uint32_t encodedFrames_ = 0;
};
