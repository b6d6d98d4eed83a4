#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "container/OggMuxer.h"
#include "pipeline/PassProfile.h"

class EncodedStream;

// The body of one profile: starts its two encoders and interleaves their pages into the output
// with an OggMuxer, whose seek index the profile's seek index stream stores.
class ProfileMuxer : public PassProfile {
public:
    // sourcePath names the source in the reasons for the user.
    explicit ProfileMuxer(std::string sourcePath);

    // The encoders, audio first; before startEncoders().
    void setStreams(EncodedStream& audio, EncodedStream& video);

    bool startEncoders() override;
    void muxBody(OutputStream& out) override;
    void stop() override;
    std::string failureReason() const override;

    // Milliseconds of playing time written so far; never goes back. Thread-safe.
    int64_t position() const { return position_; }
    AVSeekIndex& seekIndex() { return muxer_.seekIndex(); }

private:
    void fail(const std::string& reason);

    const std::string sourcePath_;
    EncodedStream* audio_ = nullptr;
    EncodedStream* video_ = nullptr;
    OggMuxer muxer_;
    std::atomic<bool> stopped_{false};
    std::atomic<int64_t> position_{0};
    mutable std::mutex failureMutex_;
    std::string failure_;
};
