/*
 * Describes a seek index through properties and writes the index as a body of its own. The content
 * id and the index binding must be set before prepareMetadata(), which turns both ids into text at
 * that moment. The index itself is read only in writeBody(), so it must still exist and be
 * complete by then.
 */
#include "container/SeekIndexStream.h"

#include <string>

#include "base/Diagnostics.h"
#include "container/AVSeekIndex.h"
#include "container/AcfFormat.h"
#include "container/OutputStream.h"

void SeekIndexStream::prepareMetadata() {
    using namespace AcfFormat::Key;
    setProperty(kContentId, std::to_string(contentId_));
    setProperty(kContentType, AcfFormat::kContentTypeSeekIndex);
    setProperty(kContentRefId, std::to_string(contentRefId_));
    setProperty(kContentName, "Seek Index");
}

void SeekIndexStream::writeBody(OutputStream& out) {
    if (!seekIndex_) {
        Diagnostics::report("ERRORE! Seek Index non configurato con setSeekIndex.");
        return;
    }
    // The AV body before this one left its crx key on; an index is always stored plainly.
    out.setCipher(0);
    if (!seekIndex_->writeTo(out)) {
        // The lock covers only the string, which failureReason() copies out under the same mutex.
        std::lock_guard<std::mutex> lock(failureMutex_);
        failureReason_ = "internal error: the seek index of stream " +
                         std::to_string(contentRefId_) + " does not fit its stored form";
    }
}

std::string SeekIndexStream::failureReason() const {
    std::lock_guard<std::mutex> lock(failureMutex_);
    return failureReason_;
}

void SeekIndexStream::setSeekIndex(const AVSeekIndex* seekIndex, int32_t contentRefId) {
    seekIndex_ = seekIndex;
    contentRefId_ = contentRefId;
}
