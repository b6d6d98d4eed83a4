#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The Theora stream of an Ogg file as libtheora's own decoder reads it: its headers, and for
// every data packet whether it is a keyframe and, where its page gives it a granule position,
// the frame number that position names.
struct TheoraTimeline {
    struct Packet {
        std::vector<uint8_t> bytes;
        bool keyframe = false;
        int64_t frame = -1;  // from the granule position; -1 where the packet has none
        bool endOfStream = false;
    };
    bool valid = false;  // a Theora stream whose three headers the decoder took
    std::vector<std::vector<uint8_t>> headers;
    std::vector<Packet> packets;

    // Frame numbers of the keyframe packets.
    std::vector<int64_t> keyframes() const;

    // The first Theora stream of the file at path.
    static TheoraTimeline of(const std::string& path);
    // The same from the bytes of an Ogg stream.
    static TheoraTimeline read(const std::string& ogg);
};
