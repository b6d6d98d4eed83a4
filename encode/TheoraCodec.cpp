#include "encode/TheoraCodec.h"

#include <theora/theoraenc.h>

#include <cstdio>

Expected<void> TheoraCodec::open(const theora_info& info) {
    // The library divides by the frame rate before it validates anything, so a rate of zero
    // (a source whose rate the probe could not find) must never reach it.
    const bool usableRate = info.fps_numerator > 0 && info.fps_denominator > 0;
    theora_info copy = info;  // the legacy set-up takes its info by a non-const pointer
    if (state_.live || !usableRate || theora_encode_init(&state_.value, &copy) != 0) {
        char reason[160];
        std::snprintf(reason, sizeof reason,
                      "the video encoder refused %ux%u at %u/%u frame/s and %d bit/s",
                      info.frame_width, info.frame_height, info.fps_numerator, info.fps_denominator,
                      info.target_bitrate);
        return Error{reason};
    }
    state_.live = true;
    width_ = info.width;
    height_ = info.height;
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
            return Error{"the video encoder refused its rate control settings"};
        }
    }
    return {};
}

Expected<void> TheoraCodec::identificationHeader(const PacketHandler& handler) {
    ogg_packet packet;
    if (!state_.live || theora_encode_header(&state_.value, &packet) != 0) {
        return Error{"the video encoder could not write its headers"};
    }
    handler(packet);
    return {};
}

Expected<void> TheoraCodec::setupHeader(const PacketHandler& handler) {
    ogg_packet packet;
    if (!state_.live || theora_encode_tables(&state_.value, &packet) != 0) {
        return Error{"the video encoder could not write its headers"};
    }
    handler(packet);
    return {};
}

Expected<void> TheoraCodec::encode(yuv_buffer& picture, const PacketHandler& handler) {
    if (pending_) drain(false, handler);
    if (!state_.live || theora_encode_YUVin(&state_.value, &picture) != 0) {
        // A picture the encoder will not take would leave a hole in the stream's timing.
        return Error{"the video encoder refused a " + std::to_string(width_) + "x" +
                     std::to_string(height_) + " picture"};
    }
    pending_ = true;
    return {};
}

void TheoraCodec::drain(bool last, const PacketHandler& handler) {
    if (!state_.live) return;
    pending_ = false;
    ogg_packet packet;
    while (theora_encode_packetout(&state_.value, last ? 1 : 0, &packet) > 0) handler(packet);
}

int TheoraCodec::granuleShift(const theora_info& info) {
    theora_info copy = info;
    return theora_granule_shift(&copy);
}
