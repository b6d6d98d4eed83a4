#pragma once

#include <string>

#include "media/MediaType.h"

// The end of a decoding graph. The graph offers types until the sink accepts one, then delivers
// samples and finally signals end of stream; the three calls of one sink never overlap.
class MediaSink {
public:
    virtual ~MediaSink() = default;
    // True when the type is accepted; the sink configures itself from it at once.
    virtual bool CheckMediaType(const MediaType& type) = 0;
    // Why the last type offered was refused although the sink handles its kind (a crop that
    // leaves no picture, a conversion the libraries cannot make); empty after a plain mismatch
    // or an acceptance.
    virtual std::string refusalReason() const { return {}; }
    virtual void DoRenderSample(const MediaSample& sample) = 0;
    virtual void EndOfStream() = 0;
    // From any thread, when the graph stops feeding the sink: a call of the sink that waits (for
    // work it handed on) returns at once, and what the sink still has in hand is given up.
    virtual void interrupt() {}
};
