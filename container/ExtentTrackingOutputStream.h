#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "container/OutputStream.h"

// Passes everything to the stream it owns and publishes how far the file reaches, for a thread
// that reports progress while another writes. Rewriting bytes already written (the header over
// its reservation) does not count twice.
class ExtentTrackingOutputStream : public OutputStream {
public:
    // extent is updated after every write; it must outlive this object.
    ExtentTrackingOutputStream(std::unique_ptr<OutputStream> inner, std::atomic<int64_t>& extent);

    void mark() override { inner_->mark(); }
    int64_t bytesSinceMark() const override { return inner_->bytesSinceMark(); }
    int64_t tell() const override { return inner_->tell(); }
    void write(const uint8_t* buffer, int64_t length) override;
    void commit() override { inner_->commit(); }
    void close() override { inner_->close(); }
    bool canSeek() const override { return inner_->canSeek(); }
    void seek(int64_t offset) override;
    void setCipher(int32_t mode, const uint8_t* key = nullptr, int32_t length = 0) override {
        inner_->setCipher(mode, key, length);
    }
    bool failed() const override { return inner_->failed(); }
    std::string lastError() const override { return inner_->lastError(); }

private:
    std::unique_ptr<OutputStream> inner_;
    std::atomic<int64_t>& extent_;
    int64_t position_ = 0;  // where the next write lands
};
