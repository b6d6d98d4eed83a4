#pragma once

#include <memory>

#include "container/PageRecord.h"

// The page side of an Ogg packet writer, as the muxer sees it.
class PageSource {
public:
    virtual ~PageSource() = default;
    virtual int getHeaderPageCount() const = 0;
    // The writer stays the owner.
    virtual const PageRecord& getHeaderPage(int index) const = 0;
    // Waits until a data page is queued and hands it over. Returns null once the stream has been
    // aborted (its sink failed or the job was cancelled) and no page is left.
    virtual std::unique_ptr<PageRecord> takePage() = 0;
    // Ends the stream abnormally, from any thread: a waiting takePage() wakes and returns null once
    // no page is left. Used when a job is cancelled or a sink fails.
    virtual void abort() {}
};
