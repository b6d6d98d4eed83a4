#pragma once

#include <cstdint>
#include <vector>

#include "container/AVSeekIndex.h"

class EncodedStream;
class OutputStream;
class PageSource;

// Interleaves the data pages of an AV body's logical streams by playing time: each step writes
// the next page of the track that is furthest behind, and records a seek entry for every page
// that carries a keyframe. Runs on the job's worker thread; the page sources are fed by the
// sinks' streaming threads.
class OggMuxer {
public:
    OggMuxer() = default;
    OggMuxer(const OggMuxer&) = delete;
    OggMuxer& operator=(const OggMuxer&) = delete;

    // Starts the stream's encoder (which makes its header pages) and appends a track for it.
    // False, and no track, when the stream fails to start or gives an unusable time scale.
    // Audio is added before video, so audio wins ties.
    bool addTrack(EncodedStream& stream);
    // All beginning-of-stream pages first, in track order, then each track's other header pages.
    void writeHeaders(OutputStream& out);
    bool hasTracks() const { return !tracks_.empty(); }
    // Writes one data page of the track that is furthest behind, waiting for that track's page
    // if it is not queued yet. Returns that track's time in milliseconds before the page.
    // Only while hasTracks().
    int64_t step(OutputStream& out);
    // True once a page source reported that its stream was aborted; every track was then dropped
    // and the seek index left as it was.
    bool aborted() const { return aborted_; }
    AVSeekIndex& seekIndex() { return seekIndex_; }

private:
    struct Track {
        PageSource* pageSource;
        int32_t numerator;
        int32_t denominator;
        int64_t totalDuration = 0;  // stream units of the data pages written
        bool finished = false;
    };
    static int64_t timeOf(const Track& track, int64_t units);

    std::vector<Track> tracks_;
    AVSeekIndex seekIndex_;
    bool aborted_ = false;
};
