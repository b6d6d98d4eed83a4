/*
 * Encodes a picture to PNG bytes in memory with FFmpeg, then stores them through an output stream.
 * The stream is created only after the encoding has succeeded, so a picture that cannot be encoded
 * never touches the destination.
 */
#include "media/PngWriter.h"

#include <cstring>

#include "container/CryptedFileOutputStream.h"
#include "media/FfmpegLog.h"
#include "media/FfmpegPointers.h"

namespace {

// The PNG bytes of the picture through the library's encoder.
Expected<std::string> encode(const RgbPicture& picture) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    CodecContextPtr encoder(codec ? avcodec_alloc_context3(codec) : nullptr);
    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    if (!encoder || !frame || !packet) {
        return Error{"no PNG encoder"};
    }
    encoder->width = picture.width;
    encoder->height = picture.height;
    encoder->pix_fmt = AV_PIX_FMT_RGB24;
    // The encoder does not open without a time base; one picture has no timing, so any valid value
    // will do.
    encoder->time_base = AVRational{1, 1};
    int result = avcodec_open2(encoder.get(), codec, nullptr);
    if (result < 0) {
        return Error{"cannot start the PNG encoder: " + describeError(result)};
    }
    frame->width = picture.width;
    frame->height = picture.height;
    frame->format = AV_PIX_FMT_RGB24;
    // The buffer is sized from the width, height and format, so these must be set first.
    result = av_frame_get_buffer(frame.get(), 0);
    if (result < 0) {
        return Error{"out of memory: " + describeError(result)};
    }
    const std::size_t row = static_cast<std::size_t>(picture.width) * 3;
    // Row by row, because the frame may pad its rows for alignment while the picture's follow each
    // other without gaps.
    for (int32_t y = 0; y < picture.height; ++y) {
        std::memcpy(frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0],
                    picture.pixels.data() + y * row, row);
    }
    std::string bytes;
    result = avcodec_send_frame(encoder.get(), frame.get());
    // The null frame says that no more input comes, so the loop below ends with AVERROR_EOF
    // instead of a request for another frame.
    if (result >= 0) result = avcodec_send_frame(encoder.get(), nullptr);
    while (result >= 0) {
        result = avcodec_receive_packet(encoder.get(), packet.get());
        if (result < 0) break;
        bytes.append(reinterpret_cast<const char*>(packet->data), packet->size);
        av_packet_unref(packet.get());
    }
    // AVERROR_EOF is the good ending here; any other code is a failure, including one from
    // sending, which skips the loop.
    if (result != AVERROR_EOF || bytes.empty()) {
        return Error{"cannot encode the PNG picture: " + describeError(result)};
    }
    return bytes;
}

}  // namespace

Expected<void> PngWriter::write(const RgbPicture& picture, const std::string& path) {
    // encode() copies height rows of width * 3 bytes unchecked, so the size must match exactly: 4
    // × 2 needs 24 bytes.
    if (picture.empty() ||
        picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height * 3) {
        return Error{"no picture to write"};
    }
    const Expected<std::string> bytes = encode(picture);
    if (!bytes) return bytes.error();
    CryptedFileOutputStream out(path);
    out.write(reinterpret_cast<const uint8_t*>(bytes->data()), static_cast<int64_t>(bytes->size()));
    out.commit();
    out.close();
    // The stream is asked once, after the close, so a failure in any of the steps before is
    // reported here.
    if (out.failed()) return Error{out.lastError()};
    return {};
}
