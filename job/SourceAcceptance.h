#pragma once

#include <string>

class SourceMediaInfo;

// Whether a probed source can be encoded: both streams present and decodable, a usable size.
namespace SourceAcceptance {

// Why a source is refused, the first that applies in this order.
enum class Refusal {
    None,
    NotMedia,        // not a media file this program can open
    TooManyStreams,  // more audio and video streams than can be read
    NoVideo,         // no video track
    NoAudio,         // no audio track
    VideoUndecodable,
    AudioUndecodable,
    NothingDecodable,  // neither the video nor the sound can be decoded
    PictureTooSmall,
};

bool accepts(const SourceMediaInfo& info);
Refusal refusalOf(const SourceMediaInfo& info);
// A short fixed key for scripts ("no-audio-track"); "" for None.
const char* refusalCode(Refusal refusal);
// The precise reason in words for the command line; empty when the source is accepted.
std::string refusalReason(const SourceMediaInfo& info);
// The message the window shows for any refused source.
std::string refusalMessage();

}  // namespace SourceAcceptance
