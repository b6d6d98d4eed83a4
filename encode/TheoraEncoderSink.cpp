#include "encode/TheoraEncoderSink.h"

#include <theora/theoraenc.h>

#include <cstdio>
#include <cstdlib>

#include "base/Diagnostics.h"
#include "encode/Deinterlacer.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace {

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
    char tagCopy[32];
    char valueCopy[25];
    std::snprintf(tagCopy, sizeof tagCopy, "%s", tag);
    std::snprintf(valueCopy, sizeof valueCopy, "%s", value);
    theora_comment_add_tag(&comment, tagCopy, valueCopy);
}

}  // namespace

TheoraEncoderSink::TheoraEncoderSink(double sourceFrameRate)
    : EncoderSink(1), sourceFrameRate_(sourceFrameRate) {
    theora_info& info = info_.value;
    info.colorspace = OC_CS_UNSPECIFIED;
    // Not read by libtheora 1.1: start() applies it through the rate-control flags instead.
    info.dropframes_p = 0;
    info.keyframe_auto_p = 1;
    // Not read by libtheora 1.1 while keyframe_auto_p is set (the forced frequency counts).
    info.keyframe_frequency = 64;
    info.keyframe_frequency_force = 64;
    // Not read by libtheora 1.1, which chooses keyframes by its own measure.
    info.keyframe_auto_threshold = 80;
    // Not read by libtheora 1.1.
    info.keyframe_mindistance = 8;
    // Not read by libtheora 1.1.
    info.noise_sensitivity = 1;
    // Not read by libtheora 1.1.
    info.sharpness = 1;
    info.pixelformat = OC_PF_420;
}

TheoraEncoderSink::~TheoraEncoderSink() = default;

bool TheoraEncoderSink::CheckMediaType(const MediaType& type) {
    clearRefusal();
    if (type.major != MajorType::Video || type.format != FormatType::VideoInfo ||
        !isConvertedLayout(type.layout) || type.width <= 0 || type.height <= 0) {
        return false;
    }
    // The encoder's picture size is fixed once it exists.
    if (started_) return false;

    auto converter = std::make_unique<FrameConverter>(type.width, type.height, type.layout);
    const int32_t convertedWidth = converter->getAlignedWidth();
    const int32_t convertedHeight = converter->getAlignedHeight();
    const int32_t outputWidth = alignTo16(outputWidth_ != 0 ? outputWidth_ : type.width);
    const int32_t outputHeight = alignTo16(outputHeight_ != 0 ? outputHeight_ : type.height);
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
        scaledBuffer.reset(scaled[0]);
    }

    // Accepted: replace the previous configuration.
    deinterlacer_.reset();
    scaler_ = std::move(scaler);
    scaledBuffer_ = std::move(scaledBuffer);
    for (int i = 0; i < 4; ++i) {
        scaled_[i] = scaled[i];
        scaledLinesizes_[i] = scaledLinesizes[i];
    }
    converter_ = std::move(converter);
    converter_->describe(converted_, convertedLinesizes_);
    convertedWidth_ = convertedWidth;
    convertedHeight_ = convertedHeight;
    outputWidth_ = outputWidth;
    outputHeight_ = outputHeight;

    theora_info& info = info_.value;
    info.width = info.frame_width = static_cast<uint32_t>(outputWidth);
    info.height = info.frame_height = static_cast<uint32_t>(outputHeight);
    info.offset_x = info.offset_y = 0;
    // The frame rate is only ever lowered.
    if (sourceFrameRate_ < targetFrameRate_) targetFrameRate_ = 0.0;
    const double rate = getFrameRate();
    info.fps_numerator = rate > 0.0 ? static_cast<uint32_t>(rate * 1000.0) : 0;
    info.fps_denominator = 1000;
    info.target_bitrate = bitrate_;
    // Not read by libtheora 1.1: keyframes share the one target bitrate.
    info.keyframe_data_target_bitrate = static_cast<uint32_t>(bitrate_ * 1.5);
    thinner_ = FrameRateThinner(sourceFrameRate_, targetFrameRate_);
    packetPending_ = false;
    return true;
}

bool TheoraEncoderSink::start() {
    if (started_) return !failed();
    started_ = true;
    theora_info& info = info_.value;
    if (!converter_) {
        fail("the video sink was started without a picture format",
             "ERROR : TheoraEncoderSink started before a media type was accepted.");
        return false;
    }
    // The library divides by the frame rate before it validates anything, so a rate of zero
    // (a source whose rate the probe could not find) must never reach it.
    const bool usableRate = info.fps_numerator > 0 && info.fps_denominator > 0;
    if (!usableRate || theora_encode_init(&state_.value, &info) != 0) {
        char reason[160];
        std::snprintf(reason, sizeof reason,
                      "the video encoder refused %ux%u at %u/%u frame/s and %d bit/s",
                      info.frame_width, info.frame_height, info.fps_numerator, info.fps_denominator,
                      info.target_bitrate);
        fail(reason, std::string("ERROR : ") + reason + ".");
        return false;
    }
    state_.live = true;
    // Speed level 1 skips the slowest motion searches: about a tenth faster for a loss in picture
    // quality too small to measure at these bitrates.
    int speedLevel = 1;
    theora_control(&state_.value, TH_ENCCTL_SET_SPLEVEL, &speedLevel, sizeof speedLevel);
    // The legacy set-up ignores dropframes_p and lets the rate control drop frames, which then
    // come out as empty packets repeating the previous picture. Only a bitrate target has rate
    // flags to set.
    if (info.target_bitrate > 0) {
        int rateFlags = TH_RATECTL_CAP_OVERFLOW;
        if (info.dropframes_p != 0) rateFlags |= TH_RATECTL_DROP_FRAMES;
        if (theora_control(&state_.value, TH_ENCCTL_SET_RATE_FLAGS, &rateFlags, sizeof rateFlags) !=
            0) {
            fail("the video encoder refused its rate control settings",
                 "ERROR : TH_ENCCTL_SET_RATE_FLAGS failed.");
            return false;
        }
    }

    ogg_packet packet;
    if (theora_encode_header(&state_.value, &packet) != 0) {
        fail("the video encoder could not write its headers",
             "ERROR : theora_encode_header failed.");
        return false;
    }
    writer_.submitHeaderPacket(packet);

    char value[25];
    std::snprintf(value, sizeof value, "%d", outputWidth_);
    addTag(comment_.value, "Width", value);
    std::snprintf(value, sizeof value, "%d", outputHeight_);
    addTag(comment_.value, "Height", value);
    std::snprintf(value, sizeof value, "%d Kb/s", bitrate_ / 1024);
    addTag(comment_.value, "Video bitrate", value);
    std::snprintf(value, sizeof value, "%.1f",
                  static_cast<double>(info.fps_numerator) / info.fps_denominator);
    addTag(comment_.value, "Fps", value);
    // This packet's buffer belongs to the caller, unlike the other two.
    if (theora_encode_comment(&comment_.value, &packet) != 0) {
        fail("the video encoder could not write its headers",
             "ERROR : theora_encode_comment failed.");
        return false;
    }
    writer_.submitHeaderPacket(packet);
    std::free(packet.packet);

    if (theora_encode_tables(&state_.value, &packet) != 0) {
        fail("the video encoder could not write its headers",
             "ERROR : theora_encode_tables failed.");
        return false;
    }
    writer_.submitHeaderPacket(packet);
    return true;
}

int32_t TheoraEncoderSink::getTimeScaleNumerator() const {
    return static_cast<int32_t>(info_.value.fps_denominator * 1000);
}

int32_t TheoraEncoderSink::getTimeScaleDenominator() const {
    return static_cast<int32_t>(info_.value.fps_numerator);
}

void TheoraEncoderSink::DoRenderSample(const MediaSample& sample) {
    if (!thinner_.due()) return;
    if (!started_ || ended_ || failed() || !converter_) return;
    const int64_t length = sample.actualLength > 0 ? sample.actualLength : sample.size;
    // A frame the converter refuses is skipped and not counted, so the next one takes its place.
    if (!converter_->convert(sample.data, length)) return;
    thinner_.count();

    if (deinterlace_ && !deinterlacer_) {
        deinterlacer_ = std::make_unique<Deinterlacer>(convertedWidth_, convertedHeight_);
    }
    if (deinterlace_ && deinterlacer_->push(converted_, convertedLinesizes_)) {
        while (const AVFrame* frame = deinterlacer_->pull()) {
            encodePicture(frame->data, frame->linesize);
        }
        return;
    }
    if (deinterlace_) Diagnostics::report("DEINTERLACE FAILED!");
    encodePicture(converted_, convertedLinesizes_);
}

void TheoraEncoderSink::encodePicture(const uint8_t* const planes[4], const int linesizes[4]) {
    yuv_buffer input;
    if (scaler_) {
        const uint8_t* region[4] = {
            planes[0] + cropTop_ * linesizes[0] + cropLeft_,
            planes[1] + cropTop_ / 2 * linesizes[1] + cropLeft_ / 2,
            planes[2] + cropTop_ / 2 * linesizes[2] + cropLeft_ / 2,
            nullptr,
        };
        sws_scale(scaler_.get(), region, linesizes, 0, convertedHeight_ - cropTop_ - cropBottom_,
                  scaled_, scaledLinesizes_);
        input.y = scaled_[0];
        input.u = scaled_[1];
        input.v = scaled_[2];
        input.y_stride = scaledLinesizes_[0];
        input.uv_stride = scaledLinesizes_[1];
    } else {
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

    if (packetPending_) {
        packetPending_ = false;
        collectPackets(0);
    }
    if (theora_encode_YUVin(&state_.value, &input) != 0) {
        // A picture the encoder will not take would leave a hole in the stream's timing.
        fail("the video encoder refused a " + std::to_string(outputWidth_) + "x" +
                 std::to_string(outputHeight_) + " picture",
             "ERROR : theora_encode_YUVin failed.");
        return;
    }
    packetPending_ = true;
}

void TheoraEncoderSink::collectPackets(int last) {
    ogg_packet packet;
    while (theora_encode_packetout(&state_.value, last, &packet) > 0) {
        writer_.submitDataPacket(packet, 1, theora_packet_iskeyframe(&packet) == 1);
    }
}

void TheoraEncoderSink::EndOfStream() {
    if (ended_) return;
    ended_ = true;
    if (failed()) return;
    if (started_ && deinterlacer_ && deinterlacer_->finish()) {
        while (const AVFrame* frame = deinterlacer_->pull()) {
            encodePicture(frame->data, frame->linesize);
        }
    }
    if (!started_ || !packetPending_) {
        fail("no video frame could be decoded", "ERRORE : Ultimo frame non trovato!");
        return;
    }
    packetPending_ = false;
    collectPackets(1);
}
