#pragma once

#include <ogg/ogg.h>

#include <cstddef>
#include <cstdint>
#include <functional>

// Cuts a byte stream into Ogg pages with libogg's sync layer, whatever pieces the bytes come in.
// Bytes that are no page are skipped, as the library does to find the next one. Owns the
// library's sync state.
class OggPageReader {
public:
    OggPageReader();
    ~OggPageReader();
    OggPageReader(const OggPageReader&) = delete;
    OggPageReader& operator=(const OggPageReader&) = delete;

    // Hands each page these bytes complete to onPage, until it returns false; a page is valid
    // only during its call. Returns false when onPage stopped or the library had no memory.
    bool feed(const uint8_t* bytes, std::size_t count,
              const std::function<bool(ogg_page& page)>& onPage);

private:
    ogg_sync_state sync_;
};
