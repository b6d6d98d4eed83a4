#pragma once

#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include <cstdint>

#include "media/RgbPicture.h"

// Decodes single Theora pictures: the stream's three header packets first, then a keyframe
// (which needs no earlier frame), then its picture as RGB. Owns the library's decoder state.
class TheoraPictureDecoder {
public:
    TheoraPictureDecoder();
    ~TheoraPictureDecoder();
    TheoraPictureDecoder(const TheoraPictureDecoder&) = delete;
    TheoraPictureDecoder& operator=(const TheoraPictureDecoder&) = delete;

    // True when the packet opens a Theora stream (its identification header).
    static bool isIdentificationHeader(const ogg_packet& packet);

    // Takes the next header packet; false when it is not one or is damaged.
    bool takeHeader(ogg_packet& packet);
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
    th_info info_;
    th_comment comment_;
    th_setup_info* setup_ = nullptr;
    th_dec_ctx* decoder_ = nullptr;
    int headersTaken_ = 0;
    bool decoded_ = false;
};
