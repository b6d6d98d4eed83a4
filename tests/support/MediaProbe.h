#pragma once

#include <string>

// What an independent decoder (the ffprobe and ffmpeg commands) finds in a media file.
struct MediaProbe {
    bool valid = false;          // ffprobe read it
    std::string decodeMessages;  // what "ffmpeg -v error" printed while decoding it all
    int width = 0, height = 0;
    std::string frameRate;        // r_frame_rate, e.g. "10/1"
    double videoDuration = -1.0;  // seconds, from the decoded frame count and rate
    int videoFrames = 0;
    int sampleRate = 0, channels = 0;
    double audioDuration = -1.0;  // seconds, from the decoded sample count
    std::string videoCodec, audioCodec;

    static MediaProbe of(const std::string& path);
};
