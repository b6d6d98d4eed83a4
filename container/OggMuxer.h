#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "container/AVSeekIndex.h"

class EncodedStream;
class OutputStream;
class PageSignal;
class PageSource;

// Interleaves the data pages of an AV body's logical streams by playing time: each step writes
// the next page of the track that is furthest behind, and records a seek entry for every page
// that carries a keyframe. Runs on the job's worker thread; the page sources are fed by the
// sinks' streaming threads.
//
// A track whose sound or picture ended early in the source sends its last page only when the
// whole source has been read. So a track that has queued nothing while another has gone more than
// maximumLead ahead of it in playing time is no longer waited for: the others' pages are written
// as they come, and the track's own pages whenever it queues some, which keeps memory and
// progress steady. Tracks that are only interleaved loosely stay within the lead and are waited
// for as usual, and so is a stream that has input in hand whose pages are still being made
// elsewhere: the lead grows by what it holds.
class OggMuxer {
public:
    // Milliseconds of playing time: the usual slack of muxers, far more than the pages of one
    // track lead another by when both tracks go on.
    static constexpr int64_t kMaximumLead = 10000;

    explicit OggMuxer(int64_t maximumLead = kMaximumLead);
    ~OggMuxer();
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
    // if it is not queued yet (unless the track is left behind, see above). Returns that track's
    // time in milliseconds before the page. Only while hasTracks().
    int64_t step(OutputStream& out);
    // From any thread: a step waiting for a page returns at once, and every later one; every
    // track is dropped and aborted() turns true.
    void abort();
    // True once a page source reported that its stream was aborted, or abort() was called; every
    // track was then dropped and the seek index left as it was.
    bool aborted() const { return aborted_; }
    AVSeekIndex& seekIndex() { return seekIndex_; }

private:
    struct Track {
        EncodedStream* stream;
        PageSource* pageSource;
        int32_t numerator;
        int32_t denominator;
        int64_t totalDuration = 0;  // stream units of the data pages written
        bool finished = false;
        bool leftBehind = false;  // not waited for until it queues a page again
    };
    static int64_t timeOf(const Track& track, int64_t units);
    // The track to write from: the one furthest behind among those waited for.
    std::size_t dueTrack() const;
    // True when another track waited for has queued pages reaching more than the lead past
    // this one's time and the input it still has in hand.
    bool outrun(const Track& track) const;
    void dropTracks();

    const int64_t maximumLead_;
    std::vector<Track> tracks_;
    AVSeekIndex seekIndex_;
    std::shared_ptr<PageSignal> signal_;
    std::atomic<bool> abortRequested_{false};
    bool aborted_ = false;
};
