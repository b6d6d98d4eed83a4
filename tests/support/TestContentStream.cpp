/*
 * Imitates a content stream whose body is fixed bytes. The calls build on each other: attach()
 * creates the seek index stream, setContentId() links the index to it, prepareMetadata() draws the
 * key and publishes the properties, and writeBody() enciphers with that key and fills the index.
 * Progress and cancellation are atomic and the failure reason is locked, so another thread may use
 * them during the write.
 */
#include "tests/support/TestContentStream.h"

#include <algorithm>
#include <memory>

#include "container/ByteEncoding.h"
#include "container/Container.h"
#include "container/OutputStream.h"
#include "container/SeekIndexStream.h"

TestContentStream::TestContentStream(std::string name, int64_t requiredBitrate,
                                     std::vector<uint8_t> body, std::vector<SeekEntry> seekEntries)
    : name_(std::move(name)),
      requiredBitrate_(requiredBitrate),
      body_(std::move(body)),
      seekEntries_(std::move(seekEntries)) {}

void TestContentStream::attach(Container& container) {
    auto seekIndexStream = std::make_unique<SeekIndexStream>();
    // The pointer is taken before the move, which leaves the local unique_ptr empty.
    seekIndexStream_ = seekIndexStream.get();
    container.addStream(std::move(seekIndexStream));
}

void TestContentStream::setContentId(int32_t id) {
    contentId_ = id;
    // The index is handed over by address while still empty; writeBody() adds the entries later.
    if (seekIndexStream_) seekIndexStream_->setSeekIndex(&seekIndex_, id);
}

void TestContentStream::prepareMetadata() {
    if (prepareHook_) prepareHook_();
    key_ = randomBytes(8);
    setProperty("content-name", name_);
    setProperty("content-id", std::to_string(contentId_));
    setProperty("content-type", "zephra-av");
    setProperty("required-bitrate", std::to_string(requiredBitrate_));
    setProperty("encryption-mode", "crx");
    setProperty("encryption-key", toHex(key_.data(), key_.size()));
    for (const auto& [key, value] : extraProperties_) setProperty(key, value);
    prepared_ = true;
    // Set last, so a test finds the stream both prepared and failed.
    if (!failAfterPrepare_.empty()) setFailureReason(failAfterPrepare_);
}

void TestContentStream::writeBody(OutputStream& out) {
    bodyWritten_ = true;
    out.setCipher(1, key_.data(), static_cast<int32_t>(key_.size()));
    out.mark();
    for (const SeekEntry& entry : seekEntries_) seekIndex_.addEntry(entry);
    std::size_t done = 0;
    // Cancellation and output failure are noticed between chunks. With 10000 bytes in chunks of
    // 4096, progress goes 40, 81, 100.
    while (done < body_.size() && !cancelled_.load() && !out.failed()) {
        const std::size_t n = std::min(chunkSize_, body_.size() - done);
        out.write(body_.data() + done, static_cast<int64_t>(n));
        done += n;
        progress_.store(static_cast<int32_t>(100 * done / body_.size()));
        if (hook_ && static_cast<int64_t>(done) >= hookOffset_) {
            // Cleared before it runs, so it fires once and may itself install another hook.
            auto hook = std::move(hook_);
            hook_ = nullptr;
            hook();
        }
    }
    // An empty body also arrives here, having skipped the division by its size; an interrupted one
    // leaves the index uncompacted.
    if (done == body_.size()) {
        progress_.store(100);
        seekIndex_.compact();
    }
}

void TestContentStream::setBodyHook(int64_t offset, std::function<void()> hook) {
    hookOffset_ = offset;
    hook_ = std::move(hook);
}

void TestContentStream::addProperty(std::string key, std::string value) {
    extraProperties_.emplace_back(std::move(key), std::move(value));
}

void TestContentStream::setFailureReason(std::string reason) {
    std::lock_guard<std::mutex> lock(failureMutex_);
    failureReason_ = std::move(reason);
}

std::string TestContentStream::failureReason() const {
    std::lock_guard<std::mutex> lock(failureMutex_);
    return failureReason_;
}

std::vector<uint8_t> oggLikeBody(std::size_t length) {
    std::vector<uint8_t> body(length);
    // Wraps at 256: byte 8 is 255, byte 9 is 30.
    for (std::size_t i = 0; i < length; ++i) body[i] = static_cast<uint8_t>(i * 31 + 7);
    const char magic[] = "OggS";
    // Bodies shorter than four bytes get only as much of the magic as fits.
    std::copy(magic, magic + std::min<std::size_t>(4, length), body.begin());
    return body;
}
