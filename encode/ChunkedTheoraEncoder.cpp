/*
 * Cuts a stream of pictures into chunks, encodes the chunks on the scheduler's workers and joins
 * them in order. add() copies a picture into the open chunk and queues that chunk if it has no
 * turn; run() encodes what has arrived, and joinReady() passes finished chunks to the joiner.
 * mutex_ guards the chunk queues and turns, while encoding and copying happen outside it. A chunk
 * has at most one task at a time, so its encoder and packets need no lock. A failure or stop()
 * sets stopped_, after which chunks are dropped and not joined.
 */
#include "encode/ChunkedTheoraEncoder.h"

#include <cstring>
#include <exception>
#include <new>

#include "encode/TheoraCodec.h"

namespace {

std::vector<uint8_t> bytesOf(const ogg_packet& packet) {
    return std::vector<uint8_t>(packet.packet, packet.packet + packet.bytes);
}

// Goes row by row because the two strides may differ; only width bytes of each row are copied,
// without the padding.
void copyPlane(uint8_t* to, int toStride, const uint8_t* from, int fromStride, int width,
               int height) {
    for (int row = 0; row < height; ++row) {
        std::memcpy(to + static_cast<std::size_t>(row) * toStride,
                    from + static_cast<std::size_t>(row) * fromStride, width);
    }
}

// The words of whatever a worker threw, so that it becomes the stream's failure.
std::string describeCurrentException() {
    // Must be called from inside a catch block: it rethrows the exception being handled to sort it
    // by type. bad_alloc is caught first because it is itself a std::exception.
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return "out of memory while encoding the video";
    } catch (const std::exception& error) {
        return std::string("the video could not be encoded: ") + error.what();
    } catch (...) {
        return "the video could not be encoded";
    }
}

// A picture's packet as the join keeps it, once the encoder's buffer is reused.
ChunkPacket chunkPacketOf(ogg_packet& packet) {
    ChunkPacket copy;
    copy.bytes = bytesOf(packet);
    copy.granulePosition = packet.granulepos;
    copy.keyframe = theora_packet_iskeyframe(&packet) == 1;
    copy.endOfStream = packet.e_o_s != 0;
    return copy;
}

}  // namespace

// Defined here, where TheoraCodec is a complete type, as the chunk's unique_ptr needs that to
// delete it.
ChunkedTheoraEncoder::Chunk::Chunk() = default;
ChunkedTheoraEncoder::Chunk::~Chunk() = default;

ChunkedTheoraEncoder::ChunkedTheoraEncoder(std::shared_ptr<ChunkScheduler> scheduler,
                                           const theora_info& info,
                                           std::vector<uint8_t> identificationHeader,
                                           std::vector<uint8_t> setupHeader, int32_t chunkFrames,
                                           OggPacketWriter& writer, Failure onFailure)
    : scheduler_(std::move(scheduler)),
      info_(info),
      chunkFrames_(chunkFrames > 0 ? chunkFrames : 1),
      // A chunk for every worker and one being filled: more would only hold more pictures.
      chunksInHand_(static_cast<std::size_t>(scheduler_->threads()) + 1),
      width_(static_cast<int32_t>(info.width)),
      height_(static_cast<int32_t>(info.height)),
      pictureBytes_(static_cast<std::size_t>(info.width) * info.height * 3 / 2),
      framesPerSecond_(info.fps_denominator > 0
                           ? static_cast<double>(info.fps_numerator) / info.fps_denominator
                           : 0.0),
      work_(static_cast<double>(pictureBytes_) * framesPerSecond_),
      onFailure_(std::move(onFailure)),
      joiner_(writer, std::move(identificationHeader), std::move(setupHeader),
              TheoraCodec::granuleShift(info)) {
    // Enrolled before the first add(), so that the budget already counts this profile when it
    // reserves. A 640x480 picture is entered as 460800 bytes: 307200 of luma and half as much
    // again for the two chroma planes.
    scheduler_->enrol(static_cast<int64_t>(pictureBytes_), chunkFrames_, framesPerSecond_);
}

ChunkedTheoraEncoder::~ChunkedTheoraEncoder() {
    // Queued tasks hold this object and a plain chunk pointer, so the destructor waits until the
    // last has returned. Once stopped, a task still waiting in the scheduler runs only to give its
    // chunk up.
    stop();
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return tasks_ == 0; });
}

int64_t ChunkedTheoraEncoder::pendingFrames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return framesTaken_ - joiner_.framesJoined();
}

yuv_buffer ChunkedTheoraEncoder::view(uint8_t* bytes) const {
    // The three planes lie back to back without padding. At 640x480, u starts at byte 307200 and v
    // at 384000.
    yuv_buffer picture;
    picture.y_width = width_;
    picture.y_height = height_;
    picture.y_stride = width_;
    picture.uv_width = width_ / 2;
    picture.uv_height = height_ / 2;
    picture.uv_stride = width_ / 2;
    picture.y = bytes;
    picture.u = bytes + static_cast<std::size_t>(width_) * height_;
    picture.v = picture.u + static_cast<std::size_t>(width_ / 2) * (height_ / 2);
    return picture;
}

bool ChunkedTheoraEncoder::add(const yuv_buffer& picture) {
    if (stopped_) return false;
    // A full chunk stays open until another picture comes, so that finish() can still mark it as
    // the stream's last.
    if (current_ && currentPictures_ == chunkFrames_) close(false);
    if (!current_) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Room appears when joinReady() takes a chunk off the front of the queue.
        changed_.wait(lock, [this] { return stopped_ || inHand_.size() < chunksInHand_; });
        if (stopped_) return false;
        inHand_.push_back(std::make_unique<Chunk>());
        current_ = inHand_.back().get();
        current_->firstFrame = framesTaken_;
        currentPictures_ = 0;
    }
    Picture copy;
    // Reserved without holding mutex_: a worker needs that lock to give its picture's room back,
    // so waiting here with it held would block both.
    copy.room = scheduler_->reserve(static_cast<int64_t>(pictureBytes_), stopped_);
    if (stopped_) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!spare_.empty()) {
            copy.bytes = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    if (!copy.bytes) copy.bytes.reset(new uint8_t[pictureBytes_]);
    const yuv_buffer to = view(copy.bytes.get());
    copyPlane(to.y, to.y_stride, picture.y, picture.y_stride, width_, height_);
    copyPlane(to.u, to.uv_stride, picture.u, picture.uv_stride, width_ / 2, height_ / 2);
    copyPlane(to.v, to.uv_stride, picture.v, picture.uv_stride, width_ / 2, height_ / 2);
    ++currentPictures_;
    ++framesTaken_;
    std::lock_guard<std::mutex> lock(mutex_);
    // Once stopped, the open chunk may be gone: a worker drops it under this lock.
    if (stopped_) return false;
    current_->arrived.push_back(std::move(copy));
    // A queued or running chunk will find the new picture by itself; queueing it again would let
    // two workers into one encoder.
    if (current_->turn == Turn::Idle) queueLocked(*current_);
    return true;
}

void ChunkedTheoraEncoder::finish() {
    if (current_) close(true);
}

void ChunkedTheoraEncoder::close(bool last) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) {
        current_ = nullptr;
        return;
    }
    current_->closed = true;
    current_->last = last;
    // The chunk's last packets wait for this: a worker that has caught up needs a turn to
    // take them out.
    if (current_->turn == Turn::Idle) queueLocked(*current_);
    current_ = nullptr;
}

void ChunkedTheoraEncoder::queueLocked(Chunk& chunk) {
    if (stopped_) return;
    chunk.turn = Turn::Queued;
    ++tasks_;
    // The plain pointer stays valid because joinReady() removes only chunks marked done, which
    // run() does at the end of its turn.
    Chunk* queued = &chunk;
    // The worker may start at once, but run() waits for mutex_, so it sees the turn and count set
    // above.
    if (!scheduler_->submit([this, queued] { run(*queued); }, work_)) {
        --tasks_;
        chunk.turn = Turn::Idle;
        fail("cannot start a thread to encode the video");
    }
}

void ChunkedTheoraEncoder::run(Chunk& chunk) {
    std::unique_lock<std::mutex> lock(mutex_);
    chunk.turn = Turn::Running;
    for (;;) {
        if (stopped_) break;
        if (!chunk.arrived.empty()) {
            Picture picture = std::move(chunk.arrived.front());
            chunk.arrived.pop_front();
            // Encoding runs unlocked so that the front can add pictures meanwhile; the Running
            // turn keeps other workers off this chunk.
            lock.unlock();
            const bool encoded = encode(chunk, picture);
            lock.lock();
            // The encoder keeps a copy of its own: the picture's room and buffer go back.
            spare_.push_back(std::move(picture.bytes));
            picture.room.reset();
            if (!encoded) break;
            continue;
        }
        // Looked at only when nothing is left in arrived, so every picture is encoded before the
        // encoder is drained.
        if (chunk.closed) {
            lock.unlock();
            finishChunk(chunk);
            lock.lock();
            break;
        }
        // Caught up: the front queues the chunk again with its next picture.
        chunk.turn = Turn::Idle;
        --tasks_;
        // Under the lock: once tasks_ reaches 0 the destructor may go on at once.
        changed_.notify_all();
        return;
    }
    // Reached when the chunk is finished, has failed or was stopped. It is marked done in each
    // case, as an unfinished chunk at the front would hold up the whole queue.
    chunk.turn = Turn::Idle;
    chunk.done = true;
    chunk.arrived.clear();
    // May delete this chunk, so its fields are set before and not touched after.
    joinReady();
    --tasks_;
    changed_.notify_all();
}

bool ChunkedTheoraEncoder::encode(Chunk& chunk, Picture& picture) {
    try {
        // The encoder is made with the chunk's first picture, so a chunk still waiting for a
        // worker does not hold one.
        if (!chunk.codec) {
            auto codec = std::make_unique<TheoraCodec>();
            if (auto opened = codec->open(info_); !opened) {
                fail(opened.reason());
                return false;
            }
            EncodedChunk& encoded = chunk.encoded;
            encoded.firstFrame = chunk.firstFrame;
            auto headers = codec->identificationHeader(
                [&](ogg_packet& packet) { encoded.identificationHeader = bytesOf(packet); });
            if (headers) {
                headers = codec->setupHeader(
                    [&](ogg_packet& packet) { encoded.setupHeader = bytesOf(packet); });
            }
            if (!headers) {
                fail(headers.reason());
                return false;
            }
            encoded.packets.reserve(static_cast<std::size_t>(chunkFrames_));
            // Stored only after opening and both headers succeeded, so a non-null codec is ready
            // for pictures.
            chunk.codec = std::move(codec);
        }
        yuv_buffer input = view(picture.bytes.get());
        auto taken = chunk.codec->encode(input, [&](ogg_packet& packet) {
            chunk.encoded.packets.push_back(chunkPacketOf(packet));
        });
        if (!taken) {
            fail(taken.reason());
            return false;
        }
        return true;
    } catch (...) {
        fail(describeCurrentException());
        return false;
    }
}

bool ChunkedTheoraEncoder::finishChunk(Chunk& chunk) {
    try {
        if (!chunk.codec) return false;
        // close() sets last under the lock before a worker can see closed, and it does not change
        // afterwards, so it is read here without the lock.
        chunk.codec->drain(chunk.last, [&](ogg_packet& packet) {
            chunk.encoded.packets.push_back(chunkPacketOf(packet));
        });
        // The encoder's memory goes back before the chunk waits for its turn to be joined.
        chunk.codec.reset();
        return true;
    } catch (...) {
        fail(describeCurrentException());
        return false;
    }
}

void ChunkedTheoraEncoder::joinReady() {
    // Chunks may finish out of order. If the second is done before the first, it waits here, and
    // the worker that finishes the first joins both.
    while (!inHand_.empty() && inHand_.front()->done) {
        const std::unique_ptr<Chunk> chunk = std::move(inHand_.front());
        inHand_.pop_front();
        // Dropped chunks still leave the queue. A failed join sets stopped_ too, so the chunks
        // behind it are not joined either.
        if (stopped_) continue;
        if (auto joined = joiner_.join(chunk->encoded); !joined) {
            fail(joined.reason());
        } else if (chunk->last) {
            complete_ = true;
        }
    }
    changed_.notify_all();
}

void ChunkedTheoraEncoder::stop() {
    // Set before either lock is taken, so a front about to wait sees the flag or is woken by the
    // notifications below.
    stopped_ = true;
    scheduler_->wake();
    std::lock_guard<std::mutex> lock(mutex_);
    // Pictures no worker will take any more go back to the budget the other profiles share.
    for (auto& chunk : inHand_) {
        // A chunk with a turn is left to its own run(), which sees stopped_ and clears the
        // pictures itself.
        if (chunk->turn == Turn::Idle) chunk->arrived.clear();
    }
    changed_.notify_all();
}

bool ChunkedTheoraEncoder::complete() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return complete_;
}

// Does not take mutex_, because queueLocked() and joinReady() call it with the lock held. For the
// same reason onFailure_ must not call stop(), complete() or pendingFrames(), which lock it.
void ChunkedTheoraEncoder::fail(const std::string& reason) {
    // Only the first failure is reported; workers failing after it return here.
    if (failed_.exchange(true)) return;
    stopped_ = true;
    scheduler_->wake();
    onFailure_(reason);
}
