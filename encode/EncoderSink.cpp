/*
 * Holds the error state of an encoder sink in two separate texts: refusal_ for a rejected media
 * type, and failure_, under a mutex, for a stream that broke. An empty failure_ means no failure,
 * so fail() needs a non-empty reason.
 */
#include "encode/EncoderSink.h"

#include "base/Diagnostics.h"
#include "media/FfmpegLog.h"

EncoderSink::EncoderSink(int32_t serialNumber) : writer_(serialNumber) {
    // The scaler, resampler and deinterlacer would otherwise talk on standard error.
    FfmpegLog::route();
}

bool EncoderSink::refuse(const std::string& what, const std::string& reason) {
    Diagnostics::report("ERROR : " + reason + ".");
    refusal_ = what + " cannot be encoded: " + reason;
    return false;
}

std::string EncoderSink::failureReason() const {
    std::lock_guard<std::mutex> lock(failureMutex_);
    return failure_;
}

bool EncoderSink::failed() const {
    std::lock_guard<std::mutex> lock(failureMutex_);
    return !failure_.empty();
}

void EncoderSink::fail(const std::string& reason, const std::string& diagnostic) {
    {
        std::lock_guard<std::mutex> lock(failureMutex_);
        if (failure_.empty()) failure_ = reason;
    }
    Diagnostics::report(diagnostic);
    // Comes after the reason is stored, so a muxer woken by the closed queue already finds it.
    writer_.abort();
}
