#include "container/ContainerWriter.h"

#include <cstdlib>

#include "container/ByteEncoding.h"
#include "container/CryptedFileOutputStream.h"
#include "container/ExtentTrackingOutputStream.h"
#include "container/HeaderScrambler.h"

namespace {

constexpr char kMagic[] = "hframe";
constexpr int64_t kFixedHeaderLength = 64;
// Files are padded to at least this many bytes after the header, in whole blocks.
constexpr int64_t kMinimumBodyLength = 524288;
constexpr int64_t kPaddingBlock = 1024;
constexpr int64_t kNoDistance = 1000000000000;

}  // namespace

ContainerWriter::ContainerWriter(std::string path) : Container(std::move(path)) {}

ContainerWriter::~ContainerWriter() = default;

int32_t ContainerWriter::currentStreamProgress() const {
    const ContentStream* stream = currentStream_.load();
    return stream ? stream->progress() : 0;
}

int32_t ContainerWriter::overallProgress() const {
    std::lock_guard<std::mutex> lock(profilesMutex_);
    if (profiles_.empty()) return 0;
    int64_t sum = 0;
    for (const ContentStream* stream : profiles_) sum += stream->progress();
    return static_cast<int32_t>(sum / static_cast<int64_t>(profiles_.size()));
}

void ContainerWriter::cancel() {
    // Every stream is told, not just the current one: the writer may be between checking the
    // flag and starting the next stream, and profiles encode ahead of their turn. A stream added
    // after the list was taken is never started, as the flag is already set when it is added.
    cancelRequested_.store(true);
    for (ContentStream* stream : streamList()) stream->cancel();
}

std::string ContainerWriter::lastError() const {
    std::lock_guard<std::mutex> lock(errorMutex_);
    return lastError_;
}

void ContainerWriter::fail(const std::string& reason) {
    std::lock_guard<std::mutex> lock(errorMutex_);
    if (failed_.load()) return;
    lastError_ = reason.empty() ? "the output could not be written" : reason;
    failed_.store(true);
}

void ContainerWriter::checkFailures(const OutputStream& out, const ContentStream* stream) {
    // After a cancel, whatever broke on the way out is a consequence of stopping, not news.
    if (cancelRequested_.load()) return;
    // The stream's own reason explains more than the write errors it may have caused.
    if (stream) {
        const std::string reason = stream->failureReason();
        if (!reason.empty()) fail(reason);
    }
    if (out.failed()) fail(out.lastError());
}

void ContainerWriter::appendWriterProperties() {
    setProperty("security-model", "2");
    if (securityKey_) {
        setProperty("use-security", "true");
        setProperty("security-key", *securityKey_);
    } else {
        setProperty("use-security", "false");
    }
    if (expiryDate_) setProperty("content-expire-date", *expiryDate_);
    setProperty("encoder-type", std::to_string(encoderType_));
    setProperty("feature-mask", "0000000000000000-0000000000000000-0000000000000000");
}

int32_t ContainerWriter::prepareStreams() {
    int64_t bestDistance = kNoDistance;
    int32_t chosen = -1;
    const int32_t count = streamCount();
    for (int32_t i = 0; i < count && !stopRequested(); ++i) {
        ContentStream& stream = streamAt(i);
        stream.prepareMetadata();
        const std::string reason = stream.failureReason();
        if (!reason.empty() && !cancelRequested_.load()) {
            fail(reason);
            break;
        }
        const int64_t bitrate = stream.requiredBitrate();
        if (bitrate <= 0) continue;
        // Only the low 32 bits take part, and the difference wraps in 32 bits, as the files
        // already in circulation were made that way.
        const auto low = static_cast<uint32_t>(bitrate);
        const auto difference = static_cast<int32_t>(low - static_cast<uint32_t>(targetBitrate_));
        const int64_t distance = std::llabs(static_cast<int64_t>(difference));
        if (distance < bestDistance) {
            bestDistance = distance;
            chosen = i;
        }
    }
    return chosen;
}

int64_t ContainerWriter::computeHeaderLength() {
    int64_t length = kFixedHeaderLength + 4 + serializedSize() + 3;
    const int32_t count = streamCount();
    for (int32_t i = 0; i < count; ++i) {
        length += 16 + streamAt(i).serializedSize();
    }
    return length;
}

std::vector<int64_t> ContainerWriter::fillHeader(std::vector<uint8_t>& header, const uint8_t* key) {
    uint8_t* buffer = header.data();
    int64_t position = 0;
    putBytes(buffer, position, kMagic, 6);
    putInt32(1, buffer, position);
    putInt32(5, buffer, position);
    putInt64(static_cast<int64_t>(header.size()), buffer, position);
    putInt16(1, buffer, position);
    putBytes(buffer, position, key, HeaderScrambler::kKeyLength);
    serialize(buffer, position);
    const int32_t count = streamCount();
    putInt32(count, buffer, position);
    std::vector<int64_t> entryPositions;
    entryPositions.reserve(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        entryPositions.push_back(position);
        putInt64(0, buffer, position);
        putInt64(0, buffer, position);
        streamAt(i).serialize(buffer, position);
    }
    putBytes(buffer, position, "eoh", 3);
    // A property set whose size and serialization disagree would shift every later field.
    if (position != static_cast<int64_t>(header.size())) {
        fail("internal error: the header came out at " + std::to_string(position) +
             " bytes instead of " + std::to_string(header.size()));
    }
    return entryPositions;
}

ContainerWriter::Result ContainerWriter::writeFile() {
    if (started_) {
        fail("the file has already been written by this writer");
        return Result::Failed;
    }
    started_ = true;

    const std::vector<uint8_t> key = randomBytes(HeaderScrambler::kKeyLength);
    std::unique_ptr<OutputStream> out =
        outputFactory_ ? outputFactory_(path()) : std::make_unique<CryptedFileOutputStream>(path());
    if (!out) {
        fail("cannot create " + path());
        return Result::Failed;
    }
    if (out->failed()) fail(out->lastError());
    out = std::make_unique<ExtentTrackingOutputStream>(std::move(out), bytesWritten_);

    int32_t primary = -1;
    if (!stopRequested()) {
        appendWriterProperties();
        // The seek index streams appended here are visited too; their attach does nothing.
        for (int32_t i = 0; i < streamCount(); ++i) streamAt(i).attach(*this);
        const int32_t count = streamCount();
        for (int32_t i = 0; i < count; ++i) streamAt(i).setContentId(i);
        primary = prepareStreams();
        if (primary >= 0) moveToFront(primary);
        std::lock_guard<std::mutex> lock(profilesMutex_);
        for (int32_t i = 0; i < streamCount(); ++i) {
            if (streamAt(i).requiredBitrate() > 0) profiles_.push_back(&streamAt(i));
        }
    }

    const int32_t count = streamCount();
    std::vector<uint8_t> header;
    std::vector<int64_t> entryPositions;
    int64_t headerLength = 0;
    if (!stopRequested()) {
        headerLength = computeHeaderLength();
        // The reservation keeps the bodies at their final offsets; the real header replaces it
        // once every body offset is known.
        header.assign(static_cast<std::size_t>(headerLength), 0xFF);
        out->write(header.data(), headerLength);
        checkFailures(*out, nullptr);
        entryPositions = fillHeader(header, key.data());
    }

    std::vector<int64_t> starts(static_cast<std::size_t>(count), 0);
    std::vector<int64_t> ends(static_cast<std::size_t>(count), 0);
    currentStreamIndex_.store(0);
    for (int32_t i = 0; i < count && !stopRequested(); ++i) {
        ContentStream& stream = streamAt(i);
        starts[static_cast<std::size_t>(i)] = out->tell();
        currentStream_.store(&stream);
        stream.writeBody(*out);
        ends[static_cast<std::size_t>(i)] = out->tell();
        currentStreamIndex_.fetch_add(1);
        checkFailures(*out, &stream);
    }

    const int64_t padding = headerLength - out->tell() + kMinimumBodyLength;
    if (!stopRequested()) {
        for (int32_t i = 0; i < count; ++i) {
            int64_t position = entryPositions[static_cast<std::size_t>(i)];
            putInt64(starts[static_cast<std::size_t>(i)], header.data(), position);
            putInt64(ends[static_cast<std::size_t>(i)], header.data(), position);
        }
        out->seek(0);
        HeaderScrambler(key.data())
            .scramble(header.data() + kFixedHeaderLength, headerLength - kFixedHeaderLength);
        out->setCipher(0);
        out->write(header.data(), headerLength);
        if (padding > 0) {
            const int64_t blocks = (padding + kPaddingBlock - 1) / kPaddingBlock;
            const std::vector<uint8_t> zeros(static_cast<std::size_t>(blocks * kPaddingBlock), 0);
            out->seek(-1);
            out->write(zeros.data(), static_cast<int64_t>(zeros.size()));
        }
        checkFailures(*out, nullptr);
    }

    header.clear();
    // The point of no return: only a complete file takes the destination's place, and a cancel
    // that comes later finds the job finished.
    bool committed = false;
    if (!stopRequested()) {
        out->commit();
        committed = !out->failed();
        checkFailures(*out, nullptr);
    }
    // Closing an uncommitted output discards it, so a stopped job leaves no file behind and a
    // file the user already had stays as it was.
    out->close();
    out.reset();
    if (committed) return Result::Finished;
    return failed() ? Result::Failed : Result::Cancelled;
}
