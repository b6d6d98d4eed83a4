#pragma once

#include "container/PageQueue.h"
#include "container/PageRecord.h"

// The page side of an Ogg packet writer, as the muxer sees it.
class PageSource {
public:
    virtual ~PageSource() = default;
    virtual int getHeaderPageCount() const = 0;
    // The writer stays the owner.
    virtual const PageRecord& getHeaderPage(int index) const = 0;
    // The data pages in stream order; the muxer takes them out.
    virtual PageQueue& dataPages() = 0;
    // Ends the stream abnormally, from any thread: the data pages' queue is closed, so a muxer
    // waiting for it wakes and learns that no more pages come. Used when a sink fails.
    virtual void abort() = 0;
};
