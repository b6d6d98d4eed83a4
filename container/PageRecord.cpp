/*
 * Copies a page's two parts out of libogg's memory and writes them back in the same order, so the
 * page's bytes stay unchanged.
 */
#include "container/PageRecord.h"

#include "container/OutputStream.h"

PageRecord::PageRecord(const ogg_page& page)
    : header(page.header, page.header + page.header_len),
      body(page.body, page.body + page.body_len),
      endOfStream(ogg_page_eos(&page) != 0),
      serialNumber(ogg_page_serialno(&page)) {}

void PageRecord::writeTo(OutputStream& out) const {
    out.write(header.data(), static_cast<int64_t>(header.size()));
    out.write(body.data(), static_cast<int64_t>(body.size()));
}
