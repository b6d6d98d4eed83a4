/*
 * Decides from a finished probe whether its source can be encoded, and puts a refusal into words.
 * refusalOf() is the single place of decision: accepts() and refusalReason() both call it, so they
 * cannot disagree about a source. refusalCode() maps its result to a fixed key, while
 * refusalMessage() is one text for every refusal. Nothing here keeps state.
 */
#include "job/SourceAcceptance.h"

#include "source/SourceMediaInfo.h"

namespace SourceAcceptance {

namespace {

// Pictures at most 8 rows high have nothing left once cropped to the 16-row alignment.
constexpr int32_t kMinimumHeight = 9;

// The probe's own words, when it has some, explain the refusal best.
std::string withDetail(const std::string& reason, const SourceMediaInfo& info) {
    return info.failureReason().empty() ? reason : reason + " (" + info.failureReason() + ")";
}

}  // namespace

Refusal refusalOf(const SourceMediaInfo& info) {
    // This has to come first: without a successful probe the track and size answers below would
    // say nothing about the file.
    if (!info.isProbed())
        return info.hasTooManyStreams() ? Refusal::TooManyStreams : Refusal::NotMedia;
    // A file with neither track stops here as NoVideo, which is why refusalReason() looks at the
    // sound again for that case.
    if (!info.hasVideo()) return Refusal::NoVideo;
    if (!info.hasAudio()) return Refusal::NoAudio;
    if (info.isVideoNotRendered()) return Refusal::VideoUndecodable;
    if (info.isAudioNotRendered()) return Refusal::AudioUndecodable;
    // Reached only when both tracks exist and neither was singled out as undecodable above.
    if (!info.rendersCompletely()) return Refusal::NothingDecodable;
    // The size is judged last, so a decoding problem is reported ahead of a small picture. A
    // height of 9 passes, 8 does not.
    if (info.getWidth() == 0 || info.getHeight() < kMinimumHeight) return Refusal::PictureTooSmall;
    return Refusal::None;
}

bool accepts(const SourceMediaInfo& info) {
    return refusalOf(info) == Refusal::None;
}

const char* refusalCode(Refusal refusal) {
    // With no default label, compilers can warn when a new Refusal is missing here; the return
    // after the switch serves values outside the enum.
    switch (refusal) {
        case Refusal::None:
            return "";
        case Refusal::NotMedia:
            return "not-a-media-file";
        case Refusal::TooManyStreams:
            return "too-many-streams";
        case Refusal::NoVideo:
            return "no-video-track";
        case Refusal::NoAudio:
            return "no-audio-track";
        case Refusal::VideoUndecodable:
            return "video-not-decodable";
        case Refusal::AudioUndecodable:
            return "audio-not-decodable";
        case Refusal::NothingDecodable:
            return "not-decodable";
        case Refusal::PictureTooSmall:
            return "picture-too-small";
    }
    return "";
}

std::string refusalReason(const SourceMediaInfo& info) {
    switch (refusalOf(info)) {
        case Refusal::None:
            return {};
        case Refusal::NotMedia:
            return withDetail("not a media file", info);
        case Refusal::TooManyStreams:
            return withDetail("too many audio and video streams", info);
        case Refusal::NoVideo:
            return info.hasAudio() ? "no video track (a source needs both video and sound)"
                                   : "no video or audio track";
        case Refusal::NoAudio:
            // The video is known to be present here, since NoVideo is tested earlier.
            return "no audio track (a source needs both video and sound)";
        case Refusal::VideoUndecodable:
            return withDetail("the video cannot be decoded", info);
        case Refusal::AudioUndecodable:
            return withDetail("the sound cannot be decoded", info);
        case Refusal::NothingDecodable:
            return withDetail("neither the video nor the sound can be decoded", info);
        case Refusal::PictureTooSmall:
            // The measured size is part of the text, such as "320x8" in the brackets.
            return "the picture is too small to encode (" + std::to_string(info.getWidth()) + "x" +
                   std::to_string(info.getHeight()) + ")";
    }
    return {};
}

std::string refusalMessage() {
    // Starting from a std::string makes each + join text; two bare literals cannot be added.
    return std::string("Unable to find any audio/video codec.\n\n") +
           "Perhaps an appropriate audio/video codec is not present in the system.\n\n" +
           "Try to download it by visiting the appropriate website.\n";
}

}  // namespace SourceAcceptance
