#include "container/OggMuxer.h"

#include <cstdint>
#include <memory>

#include "container/EncodedStream.h"
#include "container/OutputStream.h"
#include "container/PageRecord.h"
#include "container/PageSource.h"

bool OggMuxer::addTrack(EncodedStream& stream) {
    // The time scale and the header pages exist only once the encoder has been created.
    if (!stream.start()) return false;
    Track track{&stream.getPageSource(), stream.getTimeScaleNumerator(),
                stream.getTimeScaleDenominator()};
    if (track.denominator <= 0) return false;
    tracks_.push_back(track);
    return true;
}

void OggMuxer::writeHeaders(OutputStream& out) {
    for (const Track& track : tracks_) {
        if (track.pageSource->getHeaderPageCount() > 0) {
            track.pageSource->getHeaderPage(0).writeTo(out);
        }
    }
    for (const Track& track : tracks_) {
        const int count = track.pageSource->getHeaderPageCount();
        for (int i = 1; i < count; ++i) track.pageSource->getHeaderPage(i).writeTo(out);
    }
}

int64_t OggMuxer::timeOf(const Track& track, int64_t units) {
    return static_cast<int64_t>(track.numerator) * units / track.denominator;
}

int64_t OggMuxer::step(OutputStream& out) {
    // Tracks are compared by the low 32 bits of their times, signed, which is the order bodies
    // have always been interleaved in. Starting from the first track rather than from the
    // largest value keeps audio winning ties and never leaves no track chosen.
    std::size_t chosen = 0;
    int32_t chosenTime = static_cast<int32_t>(timeOf(tracks_[0], tracks_[0].totalDuration));
    for (std::size_t i = 1; i < tracks_.size(); ++i) {
        const int32_t time = static_cast<int32_t>(timeOf(tracks_[i], tracks_[i].totalDuration));
        if (time < chosenTime) {
            chosen = i;
            chosenTime = time;
        }
    }

    Track& track = tracks_[chosen];
    std::unique_ptr<PageRecord> page = track.pageSource->takePage();
    if (!page) {
        // One stream ended abnormally, so the body cannot be completed; the caller discards it.
        tracks_.clear();
        aborted_ = true;
        return chosenTime;
    }
    if (page->keyframe) {
        SeekEntry entry;
        entry.offset = out.bytesSinceMark();
        entry.serialNumber = page->serialNumber;
        entry.position = page->keyframeTime;
        entry.time = timeOf(track, page->keyframeTime);
        seekIndex_.addEntry(entry);
    }
    page->writeTo(out);
    track.totalDuration += page->duration;
    if (page->endOfStream) track.finished = true;
    page.reset();

    if (track.finished) {
        tracks_.erase(tracks_.begin() + static_cast<std::ptrdiff_t>(chosen));
        if (tracks_.empty()) seekIndex_.compact();
    }
    return chosenTime;
}
