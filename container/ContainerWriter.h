#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "container/Container.h"
#include "container/ContainerJob.h"
#include "container/OutputStream.h"

// Writes one ".acf" file: prepares every stream, reserves the header, lets each stream write its
// body, then writes the scrambled header over the reservation and pads the file.
class ContainerWriter : public Container, public ContainerJob {
public:
    using OutputFactory = std::function<std::unique_ptr<OutputStream>(const std::string& path)>;

    explicit ContainerWriter(std::string path);
    ~ContainerWriter() override;

    void setSecurityKey(std::string key) { securityKey_ = std::move(key); }
    void setContentExpiryDate(std::string date) { expiryDate_ = std::move(date); }
    void setEncoderType(int32_t type) { encoderType_ = type; }
    // Tests hand in a memory or failing stream; by default a CryptedFileOutputStream.
    void setOutputFactory(OutputFactory factory) { outputFactory_ = std::move(factory); }

    int32_t streamCount() const override { return Container::streamCount(); }
    int32_t currentStreamIndex() const override { return currentStreamIndex_.load(); }
    int32_t currentStreamProgress() const override;
    // The mean progress of the streams that carry bitrate (the profiles).
    int32_t overallProgress() const override;
    int64_t bytesWritten() const override { return bytesWritten_.load(); }
    // From another thread, at any moment: every stream is cancelled, the job stops at once and
    // its output is discarded.
    void cancel() override;

    // Runs the whole job once. The output is written aside and replaces the destination only
    // once it is complete: on Cancelled or Failed no file is left behind and a file already at
    // the destination is untouched. lastError() holds the reason of a failure.
    Result writeFile() override;
    std::string lastError() const override;

private:
    // Records the first failure; the job then stops at its next check, as on a cancel.
    void fail(const std::string& reason);
    bool failed() const { return failed_.load(); }
    bool stopRequested() const { return cancelRequested_.load() || failed_.load(); }
    // Fails the job when the output or the stream (if any) reports a failure.
    void checkFailures(const OutputStream& out, const ContentStream* stream);
    void appendWriterProperties();
    // Runs prepareMetadata on every stream; returns the index of the primary stream, or -1.
    int32_t prepareStreams();
    int64_t computeHeaderLength();
    // Fills the header buffer except for the body offsets; returns each stream's entry position.
    std::vector<int64_t> fillHeader(std::vector<uint8_t>& header, const uint8_t* key);

    std::optional<std::string> securityKey_;
    std::optional<std::string> expiryDate_;
    int32_t encoderType_ = 0;
    OutputFactory outputFactory_;
    std::atomic<bool> cancelRequested_{false};
    std::atomic<bool> failed_{false};
    // The stream whose body is being written; none while the streams are being prepared, whose
    // progress means nothing yet.
    std::atomic<ContentStream*> currentStream_{nullptr};
    std::atomic<int32_t> currentStreamIndex_{0};
    std::atomic<int64_t> bytesWritten_{0};
    int32_t targetBitrate_ = 390000;
    bool started_ = false;
    // The profile streams, known once they are prepared; read by the polling thread.
    mutable std::mutex profilesMutex_;
    std::vector<const ContentStream*> profiles_;
    mutable std::mutex errorMutex_;
    std::string lastError_;
};
