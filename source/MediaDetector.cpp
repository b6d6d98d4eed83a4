#include "source/MediaDetector.h"

#include "source/MediaFile.h"

MediaDetector::MediaDetector(const std::string& path, const std::atomic<bool>* interrupt) {
    MediaFile file(path, interrupt);
    if (!file.opened()) {
        error_ = file.error();
        return;
    }
    opened_ = true;
    for (int index : file.deliverableStreams()) streams_.push_back(file.describe(index));
}
