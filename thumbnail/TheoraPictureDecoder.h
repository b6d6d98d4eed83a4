#pragma once

#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include <cstdint>

#include "base/Expected.h"
#include "media/RgbPicture.h"

// Decodes single Theora pictures: the stream's three header packets first, then a keyframe
// (which needs no earlier frame), then its picture as RGB. Owns the library's decoder state.
// The identification header is believed only when it describes the picture expected of the
// stream, within the largest picture a file may have: the library sizes its frames by that
// header, so a header that claims a huge picture would otherwise take that much memory.
class TheoraPictureDecoder {
public:
    // The picture the stream must have, as its profile records it.
    TheoraPictureDecoder(int32_t expectedWidth, int32_t expectedHeight);
    ~TheoraPictureDecoder();
    TheoraPictureDecoder(const TheoraPictureDecoder&) = delete;
    TheoraPictureDecoder& operator=(const TheoraPictureDecoder&) = delete;

    // True when the packet opens a Theora stream (its identification header).
    static bool isIdentificationHeader(const ogg_packet& packet);

    // Takes the next header packet; an error with the reason when it is not one, is damaged, or
    // describes another picture than the one expected.
    Expected<void> takeHeader(ogg_packet& packet);
    // All three headers taken: pictures can be decoded.
    bool ready() const { return decoder_ != nullptr; }
    // The 0-based frame number of a granule position; -1 for none (a negative one) or before
    // ready().
    int64_t frameOf(int64_t granulePosition) const;
    // When the frame is shown, in milliseconds from the first; -1 when the stream's frame rate
    // is not known.
    int64_t millisecondsOf(int64_t frame) const;
    // Decodes the packet when it holds a keyframe; false for other packets and damaged ones.
    bool decodeKeyframe(ogg_packet& packet);
    // The picture of the last keyframe decoded, fitted within maxWidth × maxHeight.
    RgbPicture picture(int32_t maxWidth, int32_t maxHeight);

private:
    Expected<void> checkPicture() const;

    int32_t expectedWidth_;
    int32_t expectedHeight_;
    th_info info_;
    th_comment comment_;
    th_setup_info* setup_ = nullptr;
    th_dec_ctx* decoder_ = nullptr;
    int headersTaken_ = 0;
    bool decoded_ = false;
};
