#include "container/SeekIndexStream.h"

#include <cstdio>
#include <string>

#include "container/AVSeekIndex.h"
#include "container/OutputStream.h"

void SeekIndexStream::prepareMetadata() {
    setProperty("content-id", std::to_string(contentId_));
    setProperty("content-type", "zephra-av-seek-index");
    setProperty("content-ref-id", std::to_string(contentRefId_));
    setProperty("content-name", "Seek Index");
}

void SeekIndexStream::writeBody(OutputStream& out) {
    if (!seekIndex_) {
        std::printf("ERRORE! Seek Index non configurato con setSeekIndex.\n");
        return;
    }
    // The AV body before this one left its crx key on; an index is always stored plainly.
    out.setCipher(0);
    seekIndex_->writeTo(out);
}

void SeekIndexStream::setSeekIndex(const AVSeekIndex* seekIndex, int32_t contentRefId) {
    seekIndex_ = seekIndex;
    contentRefId_ = contentRefId;
}
