#include "source/SourceMediaInfo.h"

#include "base/Diagnostics.h"
#include "source/MediaDetector.h"

namespace {

// More streams than one video, one audio and one spare mean a file this program was not made
// for (several sound tracks, several angles).
constexpr std::size_t maximumStreams = 3;

}  // namespace

SourceMediaInfo::SourceMediaInfo() = default;

SourceMediaInfo::~SourceMediaInfo() = default;

SourceMediaInfo::SourceMediaInfo(const std::string& path, const std::atomic<bool>* interrupt)
    : detector_(std::make_unique<MediaDetector>(path, interrupt)) {
    const std::vector<DetectedStream>& streams = detector_->streams();
    if (!detector_->opened() || streams.size() > maximumStreams) {
        tooManyStreams_ = detector_->opened();
        failureReason_ = !detector_->opened() ? detector_->error()
                                              : path + " holds " + std::to_string(streams.size()) +
                                                    " audio and video streams; at most " +
                                                    std::to_string(maximumStreams) + " can be read";
        // An opened file with too many streams exists: the line says what was found.
        Diagnostics::report("probe: " + failureReason_);
        return;
    }
    probed_ = true;
    audioFirst_ = !streams.empty() && streams.front().major == MajorType::Audio;
    bool audioDecodable = true;
    bool videoDecodable = true;
    for (const DetectedStream& stream : streams) {
        if (stream.length == -1.0) Diagnostics::report("probe: no length for a stream of " + path);
        // The first stream of each kind is the one the decoding graph delivers, so it is the
        // one described; later ones only count for whether everything decodes.
        if (stream.major == MajorType::Audio) {
            audioDecodable = audioDecodable && stream.decodable;
            if (hasAudio_) continue;
            audioLength_ = stream.length;
            hasAudio_ = true;
            channels_ = stream.channels;
            sampleRate_ = stream.sampleRate;
        } else if (stream.major == MajorType::Video) {
            videoDecodable = videoDecodable && stream.decodable;
            if (hasVideo_) continue;
            videoLength_ = stream.length;
            hasVideo_ = true;
            frameRate_ = stream.frameRate == 0.0 ? 25.0 : stream.frameRate;
            width_ = stream.sourceWidth;
            height_ = stream.sourceHeight;
        }
    }
    duration_ = videoLength_ < audioLength_ ? audioLength_ : videoLength_;

    // A file without any stream to decode does not render at all, like a failed playback graph.
    const bool anyStream = !streams.empty();
    rendersCompletely_ = anyStream && audioDecodable && videoDecodable;
    // Only a partial render names the missing stream; when nothing decodes, neither is named.
    audioNotRendered_ = !audioDecodable && hasVideo_ && videoDecodable;
    videoNotRendered_ = !videoDecodable && hasAudio_ && audioDecodable;
    if (!anyStream) {
        failureReason_ = path + " holds no audio or video stream";
    } else if (!videoDecodable || !audioDecodable) {
        const char* what = !videoDecodable && !audioDecodable ? "the video and the sound"
                           : !videoDecodable                  ? "the video"
                                                              : "the sound";
        failureReason_ = std::string("no decoder for ") + what + " of " + path;
    }
}

void SourceMediaInfo::releaseDetector() {
    detector_.reset();
}
