#pragma once

#include <cstdint>

// What the decoding layer offers a sink during negotiation.
enum class MajorType { Video, Audio, Other };

// The eight raw picture layouts the video sink converts, plus values it must refuse.
enum class VideoLayout { YV12, IYUV, YUY2, UYVY, YVYU, AYUV, RGB32, RGB24, RGB565, Unknown };

// The format block that comes with a type: VideoInfo is the plain video header the video sink
// accepts; VideoInfo2 stands for the extended one it refuses.
enum class FormatType { None, VideoInfo, VideoInfo2, WaveFormatEx };

enum class AudioEncoding { PCM, Other };

struct MediaType {
    MajorType major = MajorType::Other;
    FormatType format = FormatType::None;

    // Video: layout and picture size. Rows follow each other without gaps; RGB rows bottom-up.
    VideoLayout layout = VideoLayout::Unknown;
    int32_t width = 0;
    int32_t height = 0;

    // Audio: interleaved little-endian samples.
    AudioEncoding encoding = AudioEncoding::Other;
    int32_t channels = 0;
    int32_t sampleRate = 0;
    int32_t bitsPerSample = 0;
    int32_t sampleSize = 0;  // bytes of one sample frame (all channels)

    static MediaType video(VideoLayout layout, int32_t width, int32_t height) {
        MediaType t;
        t.major = MajorType::Video;
        t.format = FormatType::VideoInfo;
        t.layout = layout;
        t.width = width;
        t.height = height;
        return t;
    }
    static MediaType pcm16(int32_t channels, int32_t sampleRate) {
        MediaType t;
        t.major = MajorType::Audio;
        t.format = FormatType::WaveFormatEx;
        t.encoding = AudioEncoding::PCM;
        t.channels = channels;
        t.sampleRate = sampleRate;
        t.bitsPerSample = 16;
        t.sampleSize = 2 * channels;
        return t;
    }
};

// One delivery: a whole video frame, or a buffer of whole PCM sample frames.
struct MediaSample {
    const uint8_t* data = nullptr;
    int64_t size = 0;          // buffer size in bytes
    int64_t actualLength = 0;  // bytes of valid data
};
