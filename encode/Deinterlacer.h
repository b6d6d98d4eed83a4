#pragma once

#include <cstdint>
#include <memory>

#include "media/FfmpegPointers.h"

struct AVFilterContext;
struct AVFilterGraph;
class FilterLibrary;

// Deinterlaces planar YUV 4:2:0 pictures of one size with the library's adaptive filter. The
// filter looks at the following picture as well, so its output lags one picture behind the
// input; finish() hands out the held-back picture at the end of the stream. Every picture that
// goes in comes out once. Without the filter library the deinterlacer is not ok(), and the
// diagnostics say why.
class Deinterlacer {
public:
    Deinterlacer(int width, int height);
    ~Deinterlacer();
    Deinterlacer(const Deinterlacer&) = delete;
    Deinterlacer& operator=(const Deinterlacer&) = delete;

    bool ok() const { return source_ != nullptr; }
    // Copies one picture in; false when the filter refused it.
    bool push(const uint8_t* const planes[4], const int linesizes[4]);
    // No more pictures follow.
    bool finish();
    // The next deinterlaced picture, or null when none is ready. Valid until the next call.
    const AVFrame* pull();

private:
    struct GraphDeleter {
        const FilterLibrary* library;
        void operator()(AVFilterGraph* graph) const;
    };

    const FilterLibrary* library_ = nullptr;
    int width_;
    int height_;
    int64_t nextPts_ = 0;
    std::unique_ptr<AVFilterGraph, GraphDeleter> graph_{nullptr, GraphDeleter{nullptr}};
    AVFilterContext* source_ = nullptr;  // owned by the graph
    AVFilterContext* sink_ = nullptr;
    FramePtr output_;
};
