#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "container/Container.h"
#include "container/OutputStream.h"

// Writes one ".acf" file: prepares every stream, reserves the header, lets each stream write its
// body, then writes the scrambled header over the reservation and pads the file.
class ContainerWriter : public Container {
public:
    enum class Result { Finished, Cancelled, Failed };
    using OutputFactory = std::function<std::unique_ptr<OutputStream>(const std::string& path)>;

    explicit ContainerWriter(std::string path);
    ~ContainerWriter() override;

    void setSecurityKey(std::string key) { securityKey_ = std::move(key); }
    void setContentExpiryDate(std::string date) { expiryDate_ = std::move(date); }
    void setEncoderType(int32_t type) { encoderType_ = type; }
    // Tests hand in a memory or failing stream; by default a CryptedFileOutputStream.
    void setOutputFactory(OutputFactory factory) { outputFactory_ = std::move(factory); }

    int32_t currentStreamIndex() const { return currentStreamIndex_.load(); }
    int32_t currentStreamProgress() const;
    // From another thread: stops the job at its next check and deletes the partial file.
    void cancel();

    // Runs the whole job once. On Cancelled or Failed no file is left behind (only a file this
    // writer created is deleted); lastError() holds the reason of a failure.
    Result writeFile();
    std::string lastError() const;

private:
    // ... implementation state
    std::optional<std::string> securityKey_;
    std::optional<std::string> expiryDate_;
    int32_t encoderType_ = 0;
    OutputFactory outputFactory_;
    std::atomic<bool> cancelRequested_{false};
    std::atomic<ContentStream*> currentStream_{nullptr};
    std::atomic<int32_t> currentStreamIndex_{0};
    int32_t targetBitrate_ = 390000;
    mutable std::mutex errorMutex_;
    std::string lastError_;
};
