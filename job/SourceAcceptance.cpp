#include "job/SourceAcceptance.h"

#include "source/SourceMediaInfo.h"

namespace SourceAcceptance {

bool accepts(const SourceMediaInfo& info) {
    // Pictures at most 8 rows high have nothing left once cropped to the 16-row alignment.
    constexpr int32_t kMinimumHeight = 9;
    return info.isProbed() && info.hasVideo() && info.hasAudio() && !info.isAudioNotRendered() &&
           !info.isVideoNotRendered() && info.rendersCompletely() && info.getWidth() != 0 &&
           info.getHeight() >= kMinimumHeight;
}

std::string refusalMessage() {
    return std::string("Unable to find any audio/video codec.\n\n") +
           "Perhaps an appropriate audio/video codec is not present in the system.\n\n" +
           "Try to download it by visiting the appropriate website.\n";
}

}  // namespace SourceAcceptance
