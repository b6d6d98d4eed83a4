#include "source/MediaFile.h"

#include <cmath>
#include <filesystem>

#include "media/FfmpegLog.h"
#include "source/MediaTime.h"

namespace {

int interruptRequested(void* opaque) {
    return static_cast<const std::atomic<bool>*>(opaque)->load() ? 1 : 0;
}

bool isDeliverable(const AVStream* stream) {
    if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) return false;
    const AVMediaType type = stream->codecpar->codec_type;
    return type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO;
}

bool valid(AVRational rate) {
    return rate.num > 0 && rate.den > 0;
}

}  // namespace

MediaFile::MediaFile(const std::string& path, const std::atomic<bool>* interrupt) {
    // Broken packets are skipped and reported as values; the libraries' own words on them are
    // diagnostics.
    FfmpegLog::route();
    // A pipe, a device or a socket can block a read for good, beyond the reach of a cancel, and
    // could not be read a second time by the decoding pass after the probe anyway.
    std::error_code statusError;
    const auto status = std::filesystem::status(path, statusError);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        error_ = "cannot open " + path + ": not a regular file";
        return;
    }
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) {
        error_ = "out of memory";
        return;
    }
    if (interrupt) {
        raw->interrupt_callback.callback = interruptRequested;
        raw->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(interrupt);
    }
    // On failure avformat_open_input frees the context itself.
    int result = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (result < 0) {
        error_ = "cannot open " + path + ": " + describeError(result);
        return;
    }
    FormatContextPtr context(raw);
    result = avformat_find_stream_info(context.get(), nullptr);
    if (result < 0) {
        error_ = "cannot read the streams of " + path + ": " + describeError(result);
        return;
    }
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        if (isDeliverable(context->streams[i])) deliverable_.push_back(static_cast<int>(i));
    }
    context_ = std::move(context);
}

MajorType MediaFile::kindOf(int index) const {
    switch (context_->streams[index]->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            return MajorType::Video;
        case AVMEDIA_TYPE_AUDIO:
            return MajorType::Audio;
        default:
            return MajorType::Other;
    }
}

int MediaFile::firstStream(MajorType kind) const {
    for (int index : deliverable_) {
        if (kindOf(index) == kind) return index;
    }
    return -1;
}

double MediaFile::originSeconds() const {
    if (!context_ || context_->start_time == AV_NOPTS_VALUE) return 0.0;
    return static_cast<double>(context_->start_time) / AV_TIME_BASE;
}

double MediaFile::frameRate(int index) const {
    AVStream* stream = context_->streams[index];
    const AVRational guessed = av_guess_frame_rate(context_.get(), stream, nullptr);
    const AVRational average = stream->avg_frame_rate;
    double rate = valid(guessed) ? av_q2d(guessed) : 0.0;
    // Irregular timestamps (phone recordings) make the guess follow the timestamp steps, far
    // from the rate frames really come at; then the average is the rate that keeps the frames.
    if (valid(average) && (rate <= 0.0 || std::fabs(rate / av_q2d(average) - 1.0) > 0.1)) {
        rate = av_q2d(average);
    }
    return rate;
}

void MediaFile::deliveredSize(int index, int32_t& width, int32_t& height) const {
    const AVCodecParameters* parameters = context_->streams[index]->codecpar;
    // Planar 4:2:0 needs whole chroma samples: an odd last column or row is dropped.
    width = parameters->width & ~1;
    height = parameters->height & ~1;
}

CodecContextPtr MediaFile::openDecoder(int index) const {
    const AVCodecParameters* parameters = context_->streams[index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec) return nullptr;
    CodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), parameters) < 0) return nullptr;
    decoder->pkt_timebase = context_->streams[index]->time_base;
    // One thread per decoder: the profiles' encoders keep every core busy already, and frame
    // threads would only hold more pictures in memory and take turns with them.
    decoder->thread_count = 1;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return nullptr;
    return decoder;
}

DetectedStream MediaFile::describe(int index) const {
    const AVStream* stream = context_->streams[index];
    DetectedStream detected;
    detected.major = kindOf(index);
    // A damaged header can claim any length; beyond what the file's millisecond fields hold it
    // is held there.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        detected.length = MediaTime::clampSeconds(static_cast<double>(stream->duration) *
                                                  av_q2d(stream->time_base));
    } else if (context_->duration != AV_NOPTS_VALUE && context_->duration > 0) {
        detected.length =
            MediaTime::clampSeconds(static_cast<double>(context_->duration) / AV_TIME_BASE);
    }
    bool usable = true;
    if (detected.major == MajorType::Video) {
        detected.frameRate = frameRate(index);
        deliveredSize(index, detected.width, detected.height);
        detected.sourceWidth = stream->codecpar->width;
        detected.sourceHeight = stream->codecpar->height;
        usable = detected.width > 0 && detected.height > 0;
    } else {
        detected.channels = stream->codecpar->ch_layout.nb_channels;
        detected.sampleRate = stream->codecpar->sample_rate;
        usable = detected.channels > 0 && detected.sampleRate > 0;
    }
    detected.decodable = usable && openDecoder(index) != nullptr;
    return detected;
}
