#pragma once

#include <cstdint>
#include <string>

class PageSource;

// What an encoder sink offers the muxer. A count of stream units converts to milliseconds as
// count * numerator / denominator (units are samples for audio, frames for video).
class EncodedStream {
public:
    virtual ~EncodedStream() = default;
    // Creates the encoder and submits its header packets. False when the encoder refused its
    // settings; failureReason() then says why.
    virtual bool start() = 0;
    virtual int32_t getTimeScaleNumerator() const = 0;
    virtual int32_t getTimeScaleDenominator() const = 0;
    virtual PageSource& getPageSource() = 0;
    // Playing time of input the stream has taken in but not yet put out as pages (work handed on
    // to other threads): a muxer waits that much longer for its pages before it takes the stream
    // as ended early. Thread-safe.
    virtual int64_t pendingMilliseconds() const { return 0; }
    // Empty while healthy; thread-safe.
    virtual std::string failureReason() const = 0;
};
