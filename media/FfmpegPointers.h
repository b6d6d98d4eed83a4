/*
 * Ties each FFmpeg handle to a unique_ptr whose deleter calls the matching release function, so
 * every return path gives the handle back. The deleters take the handle by value: where the
 * library wants a pointer to the pointer, it clears only that local copy.
 */
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// Owning pointers for the FFmpeg handles of the encoders and the decoding layer, each freed with
// the library's own function.
struct FormatContextDeleter {
    // Meant for inputs opened with avformat_open_input; it closes their file too.
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
    // Also drops the frame's references to its picture or sample buffers.
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScalerDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
struct ResamplerDeleter {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
// Memory from the library's own allocator (av_malloc, av_image_alloc).
struct LibraryMemoryDeleter {
    // av_image_alloc puts all planes into one block, so only the first plane's pointer belongs in
    // here.
    void operator()(uint8_t* memory) const { av_free(memory); }
};

using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerDeleter>;
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerDeleter>;
using LibraryMemoryPtr = std::unique_ptr<uint8_t, LibraryMemoryDeleter>;
