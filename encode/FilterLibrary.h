#pragma once

#include <cstdint>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include "base/Expected.h"

// The filter library, opened the first time a picture is to be deinterlaced rather than at every
// program's start: deinterlacing is all it is used for, and it brings some thirty libraries of
// its own that the loader would otherwise map and relocate before every job, about a third of the
// programs' start-up time and a dozen megabytes of their memory. Once opened it stays open for the
// process's life. Thread-safe.
class FilterLibrary {
public:
    // The library's soname, of the major version the program was built against.
    static const char* fileName();
    // The process's one copy, opened on the first call; or why it cannot be.
    static Expected<const FilterLibrary*> get();

    decltype(&avfilter_graph_alloc) graphAlloc = nullptr;
    decltype(&avfilter_graph_free) graphFree = nullptr;
    decltype(&avfilter_get_by_name) filterByName = nullptr;
    decltype(&avfilter_graph_create_filter) createFilter = nullptr;
    decltype(&avfilter_link) link = nullptr;
    decltype(&avfilter_graph_config) configure = nullptr;
    decltype(&av_buffersrc_add_frame_flags) addFrame = nullptr;
    decltype(&av_buffersink_get_frame) takeFrame = nullptr;

private:
    FilterLibrary() = default;
    static Expected<const FilterLibrary*> open();
};
