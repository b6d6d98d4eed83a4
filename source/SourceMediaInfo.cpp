#include "source/SourceMediaInfo.h"

#include <cstdio>

#include "source/MediaDetector.h"

namespace {

// More streams than one video, one audio and one spare mean a file this program was not made
// for (several sound tracks, several angles).
constexpr std::size_t maximumStreams = 3;

}  // namespace

SourceMediaInfo::SourceMediaInfo() = default;

SourceMediaInfo::~SourceMediaInfo() = default;

SourceMediaInfo::SourceMediaInfo(const std::string& path)
    : detector_(std::make_unique<MediaDetector>(path)) {
    if (!detector_->opened() || detector_->streams().size() > maximumStreams) {
        std::printf("Il file %s non esiste.", path.c_str());
        std::fflush(stdout);
        return;
    }
    probed_ = true;
    double audioLength = 0.0;
    double videoLength = 0.0;
    bool audioDecodable = true;
    bool videoDecodable = true;
    for (const DetectedStream& stream : detector_->streams()) {
        if (stream.length == -1.0) {
            std::printf("Errore nella lettura della durata!\n");
            std::fflush(stdout);
        }
        if (stream.major == MajorType::Audio) {
            audioLength = stream.length;
            hasAudio_ = true;
            channels_ = stream.channels;
            sampleRate_ = stream.sampleRate;
            audioDecodable = audioDecodable && stream.decodable;
        } else if (stream.major == MajorType::Video) {
            videoLength = stream.length;
            hasVideo_ = true;
            frameRate_ = stream.frameRate == 0.0 ? 25.0 : stream.frameRate;
            width_ = stream.width;
            height_ = stream.height;
            videoDecodable = videoDecodable && stream.decodable;
        }
    }
    duration_ = videoLength < audioLength ? audioLength : videoLength;

    // A file without any stream to decode does not render at all, like a failed playback graph.
    const bool anyStream = !detector_->streams().empty();
    rendersCompletely_ = anyStream && audioDecodable && videoDecodable;
    // Only a partial render names the missing stream; when nothing decodes, neither is named.
    audioNotRendered_ = !audioDecodable && hasVideo_ && videoDecodable;
    videoNotRendered_ = !videoDecodable && hasAudio_ && audioDecodable;
}

void SourceMediaInfo::releaseDetector() {
    detector_.reset();
}
