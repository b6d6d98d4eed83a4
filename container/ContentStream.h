#pragma once

#include <cstdint>
#include <string>

#include "container/PropertySet.h"

class Container;
class OutputStream;

// One stream stored in the container file. The container drives every stream through these
// operations in order: attach, setContentId, prepareMetadata + requiredBitrate, writeBody.
class ContentStream : public PropertySet {
public:
    ~ContentStream() override = default;

    virtual void attach(Container& container) = 0;
    virtual void setContentId(int32_t id) = 0;
    virtual void prepareMetadata() = 0;
    virtual void writeBody(OutputStream& out) = 0;
    // 0 to 100; called from the polling thread while writeBody runs on the worker.
    virtual int32_t progress() const = 0;
    // Called from another thread; writeBody returns early.
    virtual void cancel() = 0;
    virtual int64_t requiredBitrate() const = 0;

    // Empty while the stream is healthy. A non-empty reason (a source that cannot be decoded,
    // an encoder that refused its settings) makes the container abandon and delete the file and
    // report this reason. May be called from any thread.
    virtual std::string failureReason() const { return {}; }
};
