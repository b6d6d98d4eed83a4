#pragma once

#include <theora/theora.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "encode/ChunkJoiner.h"
#include "encode/ChunkScheduler.h"
#include "encode/EncodedChunk.h"

class OggPacketWriter;
class TheoraCodec;

// A profile's video encoded as chunks side by side: the pictures are cut into chunks of a whole
// number of keyframe intervals, so each chunk starts on a keyframe where an encoder running
// through the whole stream puts one; every chunk is encoded by an encoder of its own on the job's
// workers, and the chunks are joined in order into the profile's one stream.
//
// The front (the sink's thread) hands in pictures. A chunk's pictures are encoded as they arrive:
// a worker takes what has arrived and hands the chunk back when it has caught up, so no worker
// ever waits for pictures and any picture held is one a worker will take. A chunk learns that it
// is the stream's last only when the next picture would open another, or at the end. The front
// waits for room in the job's picture budget, and while the profile has as many chunks open or
// unjoined as there are workers and one more: so pictures are held for a few chunks at most, and
// a picture's packet reaches the stream within that many chunks of its arrival.
class ChunkedTheoraEncoder {
public:
    using Failure = std::function<void(const std::string& reason)>;

    // info: every chunk's encoder is made from it; the two headers are the stream's own, which
    // every chunk's encoder must repeat. chunkFrames: pictures per chunk. writer receives the
    // joined stream. onFailure is called once, from any thread, when a chunk cannot be encoded
    // or joined; nothing more is joined after it.
    ChunkedTheoraEncoder(std::shared_ptr<ChunkScheduler> scheduler, const theora_info& info,
                         std::vector<uint8_t> identificationHeader,
                         std::vector<uint8_t> setupHeader, int32_t chunkFrames,
                         OggPacketWriter& writer, Failure onFailure);
    // Stops, and waits until no worker touches this encoder any more.
    ~ChunkedTheoraEncoder();
    ChunkedTheoraEncoder(const ChunkedTheoraEncoder&) = delete;
    ChunkedTheoraEncoder& operator=(const ChunkedTheoraEncoder&) = delete;

    // The front: the picture (of the info's size) is copied into the current chunk. Waits for
    // room; false once stopped.
    bool add(const yuv_buffer& picture);
    // The front: no picture follows; the current chunk ends the stream.
    void finish();
    // From any thread: a wait of the front returns at once, and chunks not yet joined are dropped.
    void stop();
    // True once the last chunk is joined.
    bool complete() const;
    int32_t chunkFrames() const { return chunkFrames_; }
    // Pictures handed in whose packets are not in the stream yet. Thread-safe.
    int64_t pendingFrames() const;

private:
    struct Picture {
        std::unique_ptr<uint8_t[]> bytes;
        ChunkScheduler::Reservation room;
    };
    enum class Turn { Idle, Queued, Running };
    struct Chunk {
        Chunk();
        ~Chunk();
        int64_t firstFrame = 0;
        // Guarded by the lock.
        std::deque<Picture> arrived;  // not yet taken by the encoder
        bool closed = false;          // no picture follows
        bool last = false;            // the stream's last chunk
        Turn turn = Turn::Idle;
        bool done = false;  // encoded, or given up
        // The worker's whose turn it is.
        std::unique_ptr<TheoraCodec> codec;
        EncodedChunk encoded;
    };

    void close(bool last);                        // front
    void queueLocked(Chunk& chunk);               // lock held; the chunk has work and no turn
    void run(Chunk& chunk);                       // worker
    bool encode(Chunk& chunk, Picture& picture);  // worker; false once the chunk failed
    bool finishChunk(Chunk& chunk);               // worker
    void joinReady();                             // lock held
    void fail(const std::string& reason);         // any thread, with or without the lock
    yuv_buffer view(uint8_t* bytes) const;

    // First, so that it outlives every reservation below.
    const std::shared_ptr<ChunkScheduler> scheduler_;
    const theora_info info_;
    const int32_t chunkFrames_;
    const std::size_t chunksInHand_;
    const int32_t width_;
    const int32_t height_;
    const std::size_t pictureBytes_;
    const double framesPerSecond_;
    // Bytes of pictures a second: the profile's weight among the job's turns.
    const double work_;
    const Failure onFailure_;
    std::atomic<bool> stopped_{false};
    std::atomic<bool> failed_{false};

    // The front's own.
    Chunk* current_ = nullptr;
    int32_t currentPictures_ = 0;
    std::atomic<int64_t> framesTaken_{0};

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Chunk>> inHand_;  // opened and not yet joined, in stream order
    // Picture buffers the encoders are done with, for the front to fill again: allocated once,
    // they are not scattered over the threads' heaps.
    std::vector<std::unique_ptr<uint8_t[]>> spare_;
    int tasks_ = 0;  // handed to the scheduler, not yet returned
    bool complete_ = false;
    ChunkJoiner joiner_;
};
