/*
 * Predicts a job's streams and file size without encoding. The constructor first fixes the encoded
 * duration and the source rate, then projects each ticked profile from its nominal bitrates, and
 * last derives header and padding from what the loop gathered. fileBytes() adds the stored parts
 * with the same seek index estimate, so the padding matches the bodies it is summed with.
 */
#include "job/JobProjection.h"

#include <algorithm>

#include "container/AcfFormat.h"
#include "job/EncodingProfile.h"
#include "job/ValidatedJob.h"
#include "source/SourceMediaInfo.h"

namespace {

// Measured on files the writer made: the fixed part with the container's entries, then one AV
// stream and its seek index per profile, rounded up.
constexpr int64_t kHeaderBase = 400;
constexpr int64_t kHeaderPerProfile = 480;
// Seek index entries, measured the same way: about this many bytes per second of video.
constexpr int64_t kSeekIndexPerSecond = 40;

}  // namespace

JobProjection::JobProjection(const ValidatedJob& job) {
    const SourceMediaInfo& source = job.source();
    const double start = job.times().startSeconds;
    const double end = job.times().endSeconds;
    const double length = source.getDuration();
    // An end of 0 means the end of the source, and a later end is cut to its length: start 10, end
    // 90, length 60 gives 50. A start past the end gives 0 rather than a negative size.
    duration_ = std::max(0.0, (end > 0.0 ? std::min(end, length) : length) - start);
    // A source that reports no rate counts as 25 frames per second.
    const double rate = source.getFrameRate() == 0.0 ? 25.0 : source.getFrameRate();

    int64_t bodies = 0;
    const auto& all = EncodingProfile::all();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (!job.profiles()[i]) continue;
        const EncodingProfile& profile = all[i];
        const PictureSize picture = job.geometry().outputPicture(i);
        Profile projected;
        projected.name = profile.name;
        projected.width = picture.width;
        projected.height = picture.height;
        projected.frameRate = std::min(profile.frameRate, rate);
        const AudioFormat audio = AudioFormat::forBitrate(profile.audioKbps);
        projected.sampleRate = audio.sampleRate;
        projected.channels = audio.channels;
        projected.videoBitrate = profile.videoKbps * 1000;
        projected.audioBitrate = profile.audioKbps * 1000;
        projected.requiredBitrate =
            static_cast<int64_t>(projected.videoBitrate) + projected.audioBitrate;
        // Bits become bytes here: 128000 bit/s for 10 seconds gives 160000.
        projected.bodyBytes = static_cast<int64_t>(projected.requiredBitrate * duration_ / 8.0);
        // The index estimate reads duration_, which must therefore be set before the loop.
        bodies += projected.bodyBytes + seekIndexBytes();
        profiles_.push_back(projected);
    }
    // Three profiles give 400 + 480 × 3 = 1840 bytes.
    headerBytes_ = kHeaderBase + kHeaderPerProfile * static_cast<int64_t>(profiles_.size());
    paddingBytes_ = AcfFormat::paddingLength(bodies);
}

int64_t JobProjection::seekIndexBytes() const {
    return AcfFormat::kSeekIndexHeaderLength +
           static_cast<int64_t>(duration_ * kSeekIndexPerSecond);
}

int64_t JobProjection::fileBytes() const {
    int64_t total = headerBytes_ + paddingBytes_;
    for (const Profile& profile : profiles_) {
        total += profile.bodyBytes + seekIndexBytes();
    }
    return total;
}
