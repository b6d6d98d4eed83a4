/*
 * Runs pictures through a chain of three filters, buffer to yadif to buffersink, calling the
 * filter functions through FilterLibrary's pointers. The constructor builds the whole chain and
 * stores source_ and sink_ only once it is configured, so a failure on the way leaves ok() false
 * and push, finish and pull then refuse at once. The caller pushes a picture and pulls until null;
 * after the last picture it calls finish and pulls again for the one yadif still holds.
 */
#include "encode/Deinterlacer.h"

#include <cstdio>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "base/Diagnostics.h"
#include "encode/FilterLibrary.h"

void Deinterlacer::GraphDeleter::operator()(AVFilterGraph* graph) const {
    library->graphFree(&graph);
}

Deinterlacer::Deinterlacer(int width, int height)
    : width_(width), height_(height), output_(av_frame_alloc()) {
    const Expected<const FilterLibrary*> library = FilterLibrary::get();
    if (!library) {
        Diagnostics::report("ERROR : " + library.reason() + ".");
        return;
    }
    library_ = *library;
    // The deleter frees the graph through the library pointer, so graph and pointer are set
    // together. Until then the deleter holds null, which does no harm because unique_ptr does not
    // call a deleter for a null graph.
    graph_ = {library_->graphAlloc(), GraphDeleter{library_}};
    if (!graph_ || !output_ || width <= 0 || height <= 0) return;
    // The machine's cores are busy with decoding and the other encoder already.
    graph_->nb_threads = 1;
    char arguments[128];
    std::snprintf(arguments, sizeof arguments,
                  "video_size=%dx%d:pix_fmt=%d:time_base=1/25:pixel_aspect=1/1", width, height,
                  static_cast<int>(AV_PIX_FMT_YUV420P));
    AVFilterContext* source = nullptr;
    AVFilterContext* filter = nullptr;
    AVFilterContext* sink = nullptr;
    // Every picture is treated as interlaced (the decoding layer does not say), fields in the
    // source's order or top field first, one output picture per input picture.
    const FilterLibrary& filters = *library_;
    if (filters.createFilter(&source, filters.filterByName("buffer"), "in", arguments, nullptr,
                             graph_.get()) < 0 ||
        filters.createFilter(&filter, filters.filterByName("yadif"), "deinterlace",
                             "mode=send_frame:parity=auto:deint=all", nullptr, graph_.get()) < 0 ||
        filters.createFilter(&sink, filters.filterByName("buffersink"), "out", nullptr, nullptr,
                             graph_.get()) < 0 ||
        filters.link(source, 0, filter, 0) < 0 || filters.link(filter, 0, sink, 0) < 0 ||
        filters.configure(graph_.get(), nullptr) < 0) {
        return;
    }
    source_ = source;
    sink_ = sink;
}

Deinterlacer::~Deinterlacer() = default;

bool Deinterlacer::push(const uint8_t* const planes[4], const int linesizes[4]) {
    if (!ok()) return false;
    AVFrame* frame = av_frame_alloc();
    if (!frame) return false;
    FramePtr owner(frame);
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width_;
    frame->height = height_;
    // Timestamps count pictures, 0, 1, 2, in the graph's 1/25 time base, whatever the real frame
    // rate.
    frame->pts = nextPts_++;
    for (int i = 0; i < 4; ++i) {
        frame->data[i] = const_cast<uint8_t*>(planes[i]);
        frame->linesize[i] = linesizes[i];
    }
    // The frame does not own its planes, so the source takes a copy of them.
    return library_->addFrame(source_, frame, AV_BUFFERSRC_FLAG_KEEP_REF) >= 0;
}

bool Deinterlacer::finish() {
    if (!ok()) return false;
    // A null frame tells the buffer source that the stream has ended.
    return library_->addFrame(source_, nullptr, 0) >= 0;
}

const AVFrame* Deinterlacer::pull() {
    if (!ok()) return nullptr;
    // Releases the previous picture before the same frame is filled again, which is why an earlier
    // result is valid only until this call.
    av_frame_unref(output_.get());
    if (library_->takeFrame(sink_, output_.get()) < 0) return nullptr;
    return output_.get();
}
