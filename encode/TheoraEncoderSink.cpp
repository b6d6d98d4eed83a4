/*
 * Turns decoded video samples into the Theora packets of one Ogg stream. CheckMediaType() works
 * out sizes, crop, scaler and codec info; start() then freezes them, writes the three headers and
 * leaves either codec_ or chunked_ to do the encoding. After that each due sample goes through
 * DoRenderSample() and encodePicture(), and EndOfStream() flushes what the deinterlacer and the
 * encoder still hold. interrupt() shares chunked_ and interrupted_ with start() under
 * interruptMutex_.
 */
#include "encode/TheoraEncoderSink.h"

#include <theora/theoraenc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/Diagnostics.h"
#include "encode/ChunkScheduler.h"
#include "encode/ChunkedTheoraEncoder.h"
#include "encode/Deinterlacer.h"
#include "encode/TheoraCodec.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace {

// Rounds up to the next multiple of 16: 1080 gives 1095 & ~15 = 1088, while 720 stays 720.
int32_t alignTo16(int32_t value) {
    return (value + 15) & ~15;
}

bool isConvertedLayout(VideoLayout layout) {
    switch (layout) {
        case VideoLayout::YV12:
        case VideoLayout::IYUV:
        case VideoLayout::YUY2:
        case VideoLayout::UYVY:
        case VideoLayout::YVYU:
        case VideoLayout::AYUV:
        case VideoLayout::RGB32:
        case VideoLayout::RGB24:
            return true;
        default:
            return false;
    }
}

// Comment values go through a 25-byte buffer, as every reader of these streams expects short
// values.
void addTag(theora_comment& comment, const char* tag, const char* value) {
    // snprintf cuts a tag at 31 characters and a value at 24 and still terminates both. The copies
    // also give the library the writable strings its signature asks for.
    char tagCopy[32];
    char valueCopy[25];
    std::snprintf(tagCopy, sizeof tagCopy, "%s", tag);
    std::snprintf(valueCopy, sizeof valueCopy, "%s", value);
    theora_comment_add_tag(&comment, tagCopy, valueCopy);
}

}  // namespace

// Only defaults are set here; the setters may overwrite them before CheckMediaType() completes the
// info with size, rate and bitrate.
TheoraEncoderSink::TheoraEncoderSink(double sourceFrameRate)
    : EncoderSink(1), sourceFrameRate_(sourceFrameRate) {
    theora_info& info = info_.value;
    info.colorspace = OC_CS_UNSPECIFIED;
    // Not read by libtheora 1.1: start() applies it through the rate-control flags instead.
    info.dropframes_p = 0;
    info.keyframe_auto_p = 1;
    // Not read by libtheora 1.1 while keyframe_auto_p is set (the forced frequency counts).
    info.keyframe_frequency = 64;
    // The longest distance between keyframes, in frames. start() also measures chunks in this
    // unit.
    info.keyframe_frequency_force = 64;
    // Not read by libtheora 1.1, which chooses keyframes by its own measure.
    info.keyframe_auto_threshold = 80;
    // Not read by libtheora 1.1.
    info.keyframe_mindistance = 8;
    // Not read by libtheora 1.1.
    info.noise_sensitivity = 1;
    // Not read by libtheora 1.1.
    info.sharpness = 1;
    // Must agree with the YUV420P pictures of the scaler and the halved chroma sizes in
    // encodePicture().
    info.pixelformat = OC_PF_420;
}

// Defined here because the header only forward-declares the classes held by unique_ptr, whose
// deletion needs the complete types.
TheoraEncoderSink::~TheoraEncoderSink() = default;

// Ignored after start(), which has by then chosen between the two ways of encoding. A null
// scheduler means a single pass.
void TheoraEncoderSink::setChunkScheduler(std::shared_ptr<ChunkScheduler> scheduler,
                                          int32_t intervalsPerChunk) {
    if (started_) return;
    chunkScheduler_ = std::move(scheduler);
    intervalsPerChunk_ = intervalsPerChunk > 0 ? intervalsPerChunk : 1;
}

// Works on locals until nothing can fail any more, so a refused type leaves the previous
// configuration as it was.
bool TheoraEncoderSink::CheckMediaType(const MediaType& type) {
    clearRefusal();
    if (type.major != MajorType::Video || type.format != FormatType::VideoInfo ||
        !isConvertedLayout(type.layout) || type.width <= 0 || type.height <= 0) {
        return false;
    }
    // The encoder's picture size is fixed once it exists.
    if (started_) return false;

    // What the frame converter makes of it: whole 16-pixel blocks.
    const int32_t convertedWidth = std::max(0, alignTo16(type.width));
    const int32_t convertedHeight = std::max(0, alignTo16(type.height));
    // A size of 0 stands for the source's own size.
    const int32_t outputWidth = alignTo16(outputWidth_ != 0 ? outputWidth_ : type.width);
    const int32_t outputHeight = alignTo16(outputHeight_ != 0 ? outputHeight_ : type.height);
    // The crop counts from the edges of the padded picture, not of the source frame. A 1080-row
    // frame is converted to 1088 rows, so a bottom crop of 8 removes just the padding and leaves
    // 1080.
    const int32_t regionWidth = convertedWidth - cropLeft_ - cropRight_;
    const int32_t regionHeight = convertedHeight - cropTop_ - cropBottom_;
    if (outputWidth <= 0 || outputHeight <= 0 || cropLeft_ < 0 || cropRight_ < 0 || cropTop_ < 0 ||
        cropBottom_ < 0 || regionWidth <= 0 || regionHeight <= 0) {
        char reason[160];
        std::snprintf(reason, sizeof reason, "crop %d %d %d %d leaves no picture of %dx%d",
                      cropLeft_, cropRight_, cropTop_, cropBottom_, convertedWidth,
                      convertedHeight);
        return refuse("the video", reason);
    }

    ScalerPtr scaler;
    LibraryMemoryPtr scaledBuffer;
    uint8_t* scaled[4] = {};
    int scaledLinesizes[4] = {};
    const bool cropped = cropLeft_ != 0 || cropRight_ != 0 || cropTop_ != 0 || cropBottom_ != 0;
    // A crop needs the scaler even when the output size equals the converted size, because the
    // region left inside the bands is then smaller than the output.
    if (cropped || outputWidth != convertedWidth || outputHeight != convertedHeight) {
        // The bands are removed by pointing the scaler at the region inside them.
        scaler.reset(sws_getContext(regionWidth, regionHeight, AV_PIX_FMT_YUV420P, outputWidth,
                                    outputHeight, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr,
                                    nullptr));
        if (!scaler || av_image_alloc(scaled, scaledLinesizes, outputWidth, outputHeight,
                                      AV_PIX_FMT_YUV420P, 32) < 0) {
            char reason[160];
            std::snprintf(reason, sizeof reason, "no scaler from %dx%d to %dx%d", regionWidth,
                          regionHeight, outputWidth, outputHeight);
            return refuse("the video", reason);
        }
        // av_image_alloc puts all planes into one block, so owning the first pointer owns them
        // all. The other entries only point into it.
        scaledBuffer.reset(scaled[0]);
    }

    // Accepted: replace the previous configuration.
    deinterlacer_.reset();
    scaler_ = std::move(scaler);
    scaledBuffer_ = std::move(scaledBuffer);
    // These point into scaledBuffer_ and are null when no scaler is needed.
    for (int i = 0; i < 4; ++i) {
        scaled_[i] = scaled[i];
        scaledLinesizes_[i] = scaledLinesizes[i];
    }
    // DoRenderSample() makes a new converter for the new size and layout when a frame first needs
    // one.
    converter_.reset();
    layout_ = type.layout;
    frameWidth_ = type.width;
    frameHeight_ = type.height;
    configured_ = true;
    convertedWidth_ = convertedWidth;
    convertedHeight_ = convertedHeight;
    // Stored after rounding, so getWidth() and getHeight() report the encoded size.
    outputWidth_ = outputWidth;
    outputHeight_ = outputHeight;

    theora_info& info = info_.value;
    // Picture and frame are the same multiple of 16, so the offsets are zero; values set earlier
    // for frame size and offsets are replaced here.
    info.width = info.frame_width = static_cast<uint32_t>(outputWidth);
    info.height = info.frame_height = static_cast<uint32_t>(outputHeight);
    info.offset_x = info.offset_y = 0;
    // The frame rate is only ever lowered.
    if (sourceFrameRate_ < targetFrameRate_) targetFrameRate_ = 0.0;
    // With a 25 frame/s source, a target of 30 has just become 0.0, and getFrameRate() falls back
    // to 25.
    const double rate = getFrameRate();
    // The rate is kept in thousandths, cut off: 30000/1001 gives 29970 over 1000. An unknown rate
    // gives 0, which makes TheoraCodec::open() fail in start().
    info.fps_numerator = rate > 0.0 ? static_cast<uint32_t>(rate * 1000.0) : 0;
    info.fps_denominator = 1000;
    info.target_bitrate = bitrate_;
    // Not read by libtheora 1.1: keyframes share the one target bitrate.
    info.keyframe_data_target_bitrate = static_cast<uint32_t>(bitrate_ * 1.5);
    thinner_ = FrameRateThinner(sourceFrameRate_, targetFrameRate_);
    encodedAny_ = false;
    return true;
}

// The first call does the work; later ones only report whether the sink has failed. started_ is
// set first, so a failed start is not tried again and the configuration can no longer change.
// Theora requires the header order used here: identification, comment, setup.
bool TheoraEncoderSink::start() {
    if (started_) return !failed();
    started_ = true;
    const theora_info& info = info_.value;
    if (!configured_) {
        fail("the video sink was started without a picture format",
             "ERROR : TheoraEncoderSink started before a media type was accepted.");
        return false;
    }
    // Made for chunked encoding too, since its headers open the stream; in that case it is dropped
    // when start() returns.
    auto codec = std::make_unique<TheoraCodec>();
    std::vector<uint8_t> identification;
    std::vector<uint8_t> setup;
    Expected<void> made = codec->open(info);
    if (made) {
        made = codec->identificationHeader([&](ogg_packet& packet) {
            // The packet's bytes last only until the next call on the codec, so the chunked
            // encoder gets a copy.
            identification.assign(packet.packet, packet.packet + packet.bytes);
            writer_.submitHeaderPacket(packet);
        });
    }
    if (!made) {
        fail(made.reason(), "ERROR : " + made.reason() + ".");
        return false;
    }

    char value[25];
    std::snprintf(value, sizeof value, "%d", outputWidth_);
    addTag(comment_.value, "Width", value);
    std::snprintf(value, sizeof value, "%d", outputHeight_);
    addTag(comment_.value, "Height", value);
    // Whole units of 1024 bits: the default 750000 gives "732 Kb/s".
    std::snprintf(value, sizeof value, "%d Kb/s", bitrate_ / 1024);
    addTag(comment_.value, "Video bitrate", value);
    // Taken from the stored fraction and rounded to one decimal: 29970/1000 is written as "30.0".
    std::snprintf(value, sizeof value, "%.1f",
                  static_cast<double>(info.fps_numerator) / info.fps_denominator);
    addTag(comment_.value, "Fps", value);
    ogg_packet packet;
    // This packet's buffer belongs to the caller, unlike the other two.
    if (theora_encode_comment(&comment_.value, &packet) != 0) {
        fail("the video encoder could not write its headers",
             "ERROR : theora_encode_comment failed.");
        return false;
    }
    writer_.submitHeaderPacket(packet);
    std::free(packet.packet);

    made = codec->setupHeader([&](ogg_packet& packet) {
        setup.assign(packet.packet, packet.packet + packet.bytes);
        writer_.submitHeaderPacket(packet);
    });
    if (!made) {
        fail(made.reason(), "ERROR : " + made.reason() + ".");
        return false;
    }

    if (!chunkScheduler_) {
        codec_ = std::move(codec);
        return true;
    }
    // Chunks of whole keyframe intervals start where the keyframes of one pass fall.
    const auto interval = static_cast<int32_t>(info.keyframe_frequency_force);
    // The chunk length is in pictures: an interval of 64 with 2 intervals per chunk gives 128.
    // Both factors are at least 1, so a chunk is never empty.
    auto chunked = std::make_unique<ChunkedTheoraEncoder>(
        chunkScheduler_, info, std::move(identification), std::move(setup),
        (interval > 0 ? interval : 1) * intervalsPerChunk_, writer_,
        [this](const std::string& reason) { fail(reason, "ERROR : " + reason + "."); });
    // interrupt() may have run while the headers were being written. It then found no chunked_ and
    // could only set interrupted_, so the stop is made up for here.
    std::lock_guard<std::mutex> lock(interruptMutex_);
    chunked_ = std::move(chunked);
    if (interrupted_) chunked_->stop();
    return true;
}

// Numerator over denominator is the length of one frame in milliseconds: 1000 * 1000 / 25000 = 40
// at 25 frame/s.
int32_t TheoraEncoderSink::getTimeScaleNumerator() const {
    return static_cast<int32_t>(info_.value.fps_denominator * 1000);
}

int32_t TheoraEncoderSink::getTimeScaleDenominator() const {
    return static_cast<int32_t>(info_.value.fps_numerator);
}

int64_t TheoraEncoderSink::pendingMilliseconds() const {
    // Set before the graph runs, so read without the lock by the muxer.
    if (!chunked_ || info_.value.fps_numerator == 0) return 0;
    // Multiplying first keeps the fraction of a frame's length: 50 frames at 25 frame/s are 50 *
    // 1000000 / 25000 = 2000 ms.
    return chunked_->pendingFrames() * getTimeScaleNumerator() / getTimeScaleDenominator();
}

bool TheoraEncoderSink::readsFramesInPlace() const {
    // The converter would only copy the frame into a picture with margins, which the crop then
    // leaves out again; the deinterlacer works on that picture.
    const bool planar = layout_ == VideoLayout::IYUV || layout_ == VideoLayout::YV12;
    // Odd sizes are left to the converter, as the chroma planes are taken to be exactly half as
    // wide and high. The padding lies at the left and the bottom, so only those two crops must
    // cover it; a frame already in multiples of 16 has none and passes without a crop.
    return planar && !deinterlace_ && frameWidth_ % 2 == 0 && frameHeight_ % 2 == 0 &&
           cropLeft_ >= convertedWidth_ - frameWidth_ &&
           cropBottom_ >= convertedHeight_ - frameHeight_;
}

void TheoraEncoderSink::DoRenderSample(const MediaSample& sample) {
    // Asked for every sample, whereas count() is called only once a frame has proved usable.
    if (!thinner_.due()) return;
    if (!started_ || ended_ || failed() || !configured_) return;
    const int64_t length = sample.actualLength > 0 ? sample.actualLength : sample.size;

    if (readsFramesInPlace()) {
        // A 720x480 frame needs 345600 luma bytes and twice 86400 chroma bytes, 518400 in all.
        const int64_t lumaBytes = static_cast<int64_t>(frameWidth_) * frameHeight_;
        const int64_t chromaBytes = static_cast<int64_t>(frameWidth_ / 2) * (frameHeight_ / 2);
        // A short frame is skipped and not counted, as the converter would.
        if (sample.data == nullptr || length < lumaBytes + 2 * chromaBytes) return;
        thinner_.count();
        const uint8_t* first = sample.data + lumaBytes;
        const uint8_t* second = first + chromaBytes;
        // IYUV stores U before V and YV12 the reverse; planes is in the order Y, U, V for both.
        const bool uFirst = layout_ == VideoLayout::IYUV;
        const uint8_t* planes[4] = {sample.data, uFirst ? first : second, uFirst ? second : first,
                                    nullptr};
        const int linesizes[4] = {frameWidth_, frameWidth_ / 2, frameWidth_ / 2, 0};
        encodePicture(planes, linesizes, convertedWidth_ - frameWidth_);
        return;
    }

    // describe() fills in the plane pointers that the deinterlacer and encodePicture() read after
    // each conversion.
    if (!converter_) {
        converter_ = std::make_unique<FrameConverter>(frameWidth_, frameHeight_, layout_);
        converter_->describe(converted_, convertedLinesizes_);
    }
    // A frame the converter refuses is skipped and not counted, so the next one takes its place.
    if (!converter_->convert(sample.data, length)) return;
    thinner_.count();

    if (deinterlace_ && !deinterlacer_) {
        deinterlacer_ = std::make_unique<Deinterlacer>(convertedWidth_, convertedHeight_);
    }
    // One push may yield no picture or several. Those held back come out through finish() in
    // EndOfStream().
    if (deinterlace_ && deinterlacer_->push(converted_, convertedLinesizes_)) {
        while (const AVFrame* frame = deinterlacer_->pull()) {
            encodePicture(frame->data, frame->linesize, 0);
        }
        return;
    }
    if (deinterlace_) Diagnostics::report("DEINTERLACE FAILED!");
    // Reached without deinterlacing, or when push() failed; the frame is then encoded as converted
    // rather than lost.
    encodePicture(converted_, convertedLinesizes_, 0);
}

void TheoraEncoderSink::encodePicture(const uint8_t* const planes[4], const int linesizes[4],
                                      int32_t marginColumns) {
    yuv_buffer input;
    if (scaler_) {
        // cropLeft_ includes the padding, which in-place planes lack. A 712-column frame pads to
        // 720, so a left crop of 8 starts at column 0 of the delivered plane.
        const int32_t left = cropLeft_ - marginColumns;
        const uint8_t* region[4] = {
            planes[0] + cropTop_ * linesizes[0] + left,
            planes[1] + cropTop_ / 2 * linesizes[1] + left / 2,
            planes[2] + cropTop_ / 2 * linesizes[2] + left / 2,
            nullptr,
        };
        // The height must match the region CheckMediaType() gave the scaler, which already knows
        // the width.
        sws_scale(scaler_.get(), region, linesizes, 0, convertedHeight_ - cropTop_ - cropBottom_,
                  scaled_, scaledLinesizes_);
        input.y = scaled_[0];
        input.u = scaled_[1];
        input.v = scaled_[2];
        input.y_stride = scaledLinesizes_[0];
        input.uv_stride = scaledLinesizes_[1];
    } else {
        // Without a scaler nothing is cropped and the planes already have the output size, so they
        // go in uncopied. The cast is needed because yuv_buffer has no const pointers.
        input.y = const_cast<uint8_t*>(planes[0]);
        input.u = const_cast<uint8_t*>(planes[1]);
        input.v = const_cast<uint8_t*>(planes[2]);
        input.y_stride = linesizes[0];
        input.uv_stride = linesizes[1];
    }
    input.y_width = outputWidth_;
    input.y_height = outputHeight_;
    input.uv_width = outputWidth_ / 2;
    input.uv_height = outputHeight_ / 2;

    encodedAny_ = true;
    // The planes are reused for the next picture, so add() must be done with them when it returns.
    if (chunked_) {
        chunked_->add(input);
        return;
    }
    // The handler receives the previous picture's packet, so the first picture submits nothing.
    if (auto encoded = codec_->encode(input, [this](ogg_packet& packet) { submitPacket(packet); });
        !encoded) {
        fail(encoded.reason(), "ERROR : theora_encode_YUVin failed.");
    }
}

// The library returns -1 for a packet that is not video data, so only an exact 1 counts as a
// keyframe.
void TheoraEncoderSink::submitPacket(ogg_packet& packet) {
    writer_.submitDataPacket(packet, 1, theora_packet_iskeyframe(&packet) == 1);
}

void TheoraEncoderSink::EndOfStream() {
    if (ended_) return;
    ended_ = true;
    if (failed()) return;
    // The deinterlacer is emptied before the check below, as its held-back pictures may be the
    // only ones, and before the encoder is closed, which allows no more pictures.
    if (started_ && deinterlacer_ && deinterlacer_->finish()) {
        while (const AVFrame* frame = deinterlacer_->pull()) {
            encodePicture(frame->data, frame->linesize, 0);
        }
    }
    if (!started_ || !encodedAny_) {
        fail("no video frame could be decoded", "ERRORE : Ultimo frame non trovato!");
        return;
    }
    if (chunked_) {
        chunked_->finish();
    } else {
        // Collects the last picture's packet, marked as the end of the stream.
        codec_->drain(true, [this](ogg_packet& packet) { submitPacket(packet); });
    }
}

// Without chunks this only sets the flag, which start() checks once it has made the chunked
// encoder.
void TheoraEncoderSink::interrupt() {
    std::lock_guard<std::mutex> lock(interruptMutex_);
    interrupted_ = true;
    if (!chunked_) return;
    chunked_->stop();
    // A muxer waiting for the rest of the stream would wait for ever.
    if (!chunked_->complete()) writer_.abort();
}
