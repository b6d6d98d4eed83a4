#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ValidatedJob;

// What a job would produce from a probed source, worked out without encoding: each chosen
// profile's picture, frame rate, sound and bitrates, and the size of the file.
class JobProjection {
public:
    struct Profile {
        std::string name;
        int32_t width = 0;
        int32_t height = 0;
        double frameRate = 0.0;  // no profile raises the source's rate
        int32_t sampleRate = 0;
        int32_t channels = 0;
        int32_t videoBitrate = 0;  // bit/s
        int32_t audioBitrate = 0;
        int64_t requiredBitrate = 0;
        int64_t bodyBytes = 0;  // required bitrate × duration
    };

    explicit JobProjection(const ValidatedJob& job);

    const std::vector<Profile>& profiles() const { return profiles_; }
    // Seconds that get encoded: the range when one is given, otherwise the whole source.
    double duration() const { return duration_; }
    // The header's size varies a little with the texts it holds; this is a close upper guess.
    int64_t headerBytes() const { return headerBytes_; }
    // Zeros the writer appends so that the bodies fill at least half a megabyte.
    int64_t paddingBytes() const { return paddingBytes_; }
    int64_t fileBytes() const;

private:
    // One seek index body: its fixed part and the entries for the duration.
    int64_t seekIndexBytes() const;

    std::vector<Profile> profiles_;
    double duration_ = 0.0;
    int64_t headerBytes_ = 0;
    int64_t paddingBytes_ = 0;
};
