#include "job/JobProjection.h"

#include <algorithm>
#include <cstdlib>

#include "job/EncodingProfile.h"
#include "job/ProfileGeometry.h"

namespace {

// Measured on files the writer made: the fixed part with the container's entries, then one AV
// stream and its seek index per profile, rounded up.
constexpr int64_t kHeaderBase = 400;
constexpr int64_t kHeaderPerProfile = 480;
// Each seek index body: a fixed part and one entry per second or so.
constexpr int64_t kSeekIndexBase = 24;
constexpr int64_t kSeekIndexPerSecond = 40;
// The writer's padding rule: bodies fill at least this much, in whole blocks.
constexpr int64_t kMinimumBodyLength = 524288;
constexpr int64_t kPaddingBlock = 1024;

}  // namespace

JobProjection::JobProjection(const JobSettings& settings, double sourceFrameRate,
                             double sourceDuration) {
    const double start = std::strtod(settings.startTimeText.c_str(), nullptr);
    const double end = std::strtod(settings.endTimeText.c_str(), nullptr);
    duration_ = std::max(0.0, (end > 0.0 ? std::min(end, sourceDuration) : sourceDuration) - start);

    // The same geometry as the job setup: the even picture the decoder delivers, cropped to
    // whole 16-row blocks.
    const int32_t sourceWidth = settings.sourceWidth & ~1;
    const int32_t sourceHeight = settings.sourceHeight & ~1;
    const double aspect = ProfileGeometry::croppedAspect(sourceWidth, sourceHeight);
    const double rate = sourceFrameRate == 0.0 ? 25.0 : sourceFrameRate;

    int64_t bodies = 0;
    const auto& all = EncodingProfile::all();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (!settings.profiles[i]) continue;
        const EncodingProfile& profile = all[i];
        Profile projected;
        projected.name = profile.name;
        projected.width = profile.width;
        projected.height = ProfileGeometry::outputHeight(profile.width, aspect);
        projected.frameRate = std::min(profile.frameRate, rate);
        const AudioFormat audio = AudioFormat::forBitrate(profile.audioKbps);
        projected.sampleRate = audio.sampleRate;
        projected.channels = audio.channels;
        projected.videoBitrate = profile.videoKbps * 1000;
        projected.audioBitrate = profile.audioKbps * 1000;
        projected.requiredBitrate =
            static_cast<int64_t>(projected.videoBitrate) + projected.audioBitrate;
        projected.bodyBytes = static_cast<int64_t>(projected.requiredBitrate * duration_ / 8.0);
        bodies += projected.bodyBytes + kSeekIndexBase +
                  static_cast<int64_t>(duration_ * kSeekIndexPerSecond);
        profiles_.push_back(projected);
    }
    headerBytes_ = kHeaderBase + kHeaderPerProfile * static_cast<int64_t>(profiles_.size());
    if (bodies < kMinimumBodyLength) {
        const int64_t missing = kMinimumBodyLength - bodies;
        paddingBytes_ = (missing + kPaddingBlock - 1) / kPaddingBlock * kPaddingBlock;
    }
}

int64_t JobProjection::fileBytes() const {
    int64_t total = headerBytes_ + paddingBytes_;
    for (const Profile& profile : profiles_) {
        total += profile.bodyBytes + kSeekIndexBase +
                 static_cast<int64_t>(duration_ * kSeekIndexPerSecond);
    }
    return total;
}
