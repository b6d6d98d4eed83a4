/*
 * Loads libavfilter at run time and fills a table of function pointers from it. get() runs open()
 * once and hands every caller the same result, either the filled table or the reason it could not
 * be had.
 */
#include "encode/FilterLibrary.h"

#include <dlfcn.h>

#include <string>

extern "C" {
#include <libavfilter/version_major.h>
#include <libavutil/macros.h>
}

namespace {

template <typename Function>
bool resolve(void* handle, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(handle, name));
    return function != nullptr;
}

}  // namespace

const char* FilterLibrary::fileName() {
    // Adjacent literals join at compile time: a major version of 9 would give "libavfilter.so.9".
    return "libavfilter.so." AV_STRINGIFY(LIBAVFILTER_VERSION_MAJOR);
}

Expected<const FilterLibrary*> FilterLibrary::get() {
    // The static is initialised once even when threads race here. A failure is kept as well, so
    // later calls return the same error without another attempt.
    static const Expected<const FilterLibrary*> opened = open();
    return opened;
}

Expected<const FilterLibrary*> FilterLibrary::open() {
    void* handle = dlopen(fileName(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        return Error{std::string("deinterlacing needs ") + fileName() + ": " +
                     (reason ? reason : "it cannot be opened")};
    }
    // Kept for the process's life, as the handle: graphs may be freed until its end.
    static FilterLibrary library;
    // The chain stops at the first missing name, and a partly filled table is never returned.
    if (!resolve(handle, "avfilter_graph_alloc", library.graphAlloc) ||
        !resolve(handle, "avfilter_graph_free", library.graphFree) ||
        !resolve(handle, "avfilter_get_by_name", library.filterByName) ||
        !resolve(handle, "avfilter_graph_create_filter", library.createFilter) ||
        !resolve(handle, "avfilter_link", library.link) ||
        !resolve(handle, "avfilter_graph_config", library.configure) ||
        !resolve(handle, "av_buffersrc_add_frame_flags", library.addFrame) ||
        !resolve(handle, "av_buffersink_get_frame", library.takeFrame)) {
        return Error{std::string("deinterlacing needs ") + fileName() +
                     ", which lacks a function it uses"};
    }
    return &library;
}
