/*
 * Feeds bytes into libogg's sync buffer and drains every complete page from it, so a partial page
 * waits there for the next feed.
 */
#include "container/OggPageReader.h"

#include <algorithm>

OggPageReader::OggPageReader() {
    ogg_sync_init(&sync_);
}

OggPageReader::~OggPageReader() {
    ogg_sync_clear(&sync_);
}

bool OggPageReader::feed(const uint8_t* bytes, std::size_t count,
                         const std::function<bool(ogg_page& page)>& onPage) {
    char* buffer = ogg_sync_buffer(&sync_, static_cast<long>(count));
    if (!buffer) return false;
    std::copy(bytes, bytes + count, buffer);
    if (ogg_sync_wrote(&sync_, static_cast<long>(count)) != 0) return false;
    ogg_page page;
    int result;
    // A negative result only reports bytes skipped to find the next page.
    while ((result = ogg_sync_pageout(&sync_, &page)) != 0) {
        // Pages behind the refused one stay in the sync state and would come out on a later feed.
        if (result > 0 && !onPage(page)) return false;
    }
    return true;
}
