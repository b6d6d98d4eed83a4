#include "container/OggMuxer.h"

#include <cstdint>
#include <memory>

#include "container/EncodedStream.h"
#include "container/OutputStream.h"
#include "container/PageRecord.h"
#include "container/PageSignal.h"
#include "container/PageSource.h"

OggMuxer::OggMuxer(int64_t maximumLead)
    : maximumLead_(maximumLead), signal_(std::make_shared<PageSignal>()) {}

// The queues share the signal, so one that outlives the muxer rings it harmlessly.
OggMuxer::~OggMuxer() = default;

bool OggMuxer::addTrack(EncodedStream& stream) {
    // The time scale and the header pages exist only once the encoder has been created.
    if (!stream.start()) return false;
    Track track{&stream, &stream.getPageSource(), stream.getTimeScaleNumerator(),
                stream.getTimeScaleDenominator()};
    if (track.denominator <= 0) return false;
    track.pageSource->dataPages().setSignal(signal_);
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

std::size_t OggMuxer::dueTrack() const {
    // Tracks are compared by the low 32 bits of their times, signed, which is the order bodies
    // have always been interleaved in. Starting from the first candidate rather than from the
    // largest value keeps audio winning ties and never leaves no track chosen. Once the tracks
    // that went ahead have finished, those left behind are all there is.
    bool anyWaitedFor = false;
    for (const Track& track : tracks_) anyWaitedFor = anyWaitedFor || !track.leftBehind;
    std::size_t chosen = tracks_.size();
    int32_t chosenTime = 0;
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        if (anyWaitedFor && tracks_[i].leftBehind) continue;
        const auto time = static_cast<int32_t>(timeOf(tracks_[i], tracks_[i].totalDuration));
        if (chosen == tracks_.size() || time < chosenTime) {
            chosen = i;
            chosenTime = time;
        }
    }
    return chosen;
}

bool OggMuxer::outrun(const Track& track) const {
    const int64_t time = timeOf(track, track.totalDuration) + track.stream->pendingMilliseconds();
    for (const Track& other : tracks_) {
        if (&other == &track || other.leftBehind) continue;
        const int64_t reach =
            timeOf(other, other.totalDuration + other.pageSource->dataPages().queuedDuration());
        if (reach - time > maximumLead_) return true;
    }
    return false;
}

void OggMuxer::dropTracks() {
    tracks_.clear();
    aborted_ = true;
}

int64_t OggMuxer::step(OutputStream& out) {
    for (;;) {
        // Read before looking at the queues, so that a page queued meanwhile ends the wait below.
        const uint64_t seen = signal_->count();
        if (abortRequested_) {
            dropTracks();
            return 0;
        }
        // A track left behind takes part again as soon as it has something to say.
        for (Track& track : tracks_) {
            if (track.leftBehind && track.pageSource->dataPages().hasNews()) {
                track.leftBehind = false;
            }
        }
        const std::size_t chosen = dueTrack();
        Track& track = tracks_[chosen];
        const auto chosenTime = static_cast<int32_t>(timeOf(track, track.totalDuration));

        std::unique_ptr<PageRecord> page;
        const PageQueue::Take taken = track.pageSource->dataPages().tryPop(page);
        if (taken == PageQueue::Take::Closed) {
            // One stream ended abnormally, so the body cannot be completed; the caller discards
            // it.
            dropTracks();
            return chosenTime;
        }
        if (taken == PageQueue::Take::Empty) {
            if (outrun(track)) {
                track.leftBehind = true;
            } else {
                signal_->waitPast(seen);
            }
            continue;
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
}

void OggMuxer::abort() {
    abortRequested_ = true;
    signal_->ring();
}
