/*
 * Hands a whole Ogg file to libogg in one piece, sorts its pages into logical streams by serial
 * number and follows the first stream that opens with a Theora header. The header packets of that
 * stream go to libtheora until the first data packet arrives, and only then can the decoder
 * context be made. Data packets are inspected and copied but never decoded into pictures.
 */
#include "tests/support/TheoraTimeline.h"

#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include <cstring>
#include <map>

#include "tests/support/TempDir.h"

std::vector<int64_t> TheoraTimeline::keyframes() const {
    std::vector<int64_t> frames;
    // The number is the packet's index, not its frame field: keyframes at packets 0 and 25 give
    // {0, 25} even where frame is -1.
    for (std::size_t i = 0; i < packets.size(); ++i) {
        if (packets[i].keyframe) frames.push_back(static_cast<int64_t>(i));
    }
    return frames;
}

TheoraTimeline TheoraTimeline::of(const std::string& path) {
    return read(readFile(path));
}

TheoraTimeline TheoraTimeline::read(const std::string& ogg) {
    TheoraTimeline timeline;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(ogg.size()));
    std::memcpy(buffer, ogg.data(), ogg.size());
    ogg_sync_wrote(&sync, static_cast<long>(ogg.size()));

    std::map<int, ogg_stream_state> streams;
    int theoraSerial = -1;
    th_info info;
    th_comment comment;
    th_info_init(&info);
    th_comment_init(&comment);
    th_setup_info* setup = nullptr;
    th_dec_ctx* decoder = nullptr;
    bool ended = false;

    ogg_page page;
    while (!ended && ogg_sync_pageout(&sync, &page) == 1) {
        const int serial = ogg_page_serialno(&page);
        if (!streams.count(serial)) ogg_stream_init(&streams[serial], serial);
        ogg_stream_state& stream = streams[serial];
        ogg_stream_pagein(&stream, &page);
        ogg_packet packet;
        while (ogg_stream_packetout(&stream, &packet) == 1) {
            // Byte 0 is the header type and bytes 1 to 6 hold the codec name, so the length test
            // keeps memcmp inside the packet.
            if (theoraSerial < 0 && packet.b_o_s && th_packet_isheader(&packet) &&
                packet.bytes > 7 && std::memcmp(packet.packet + 1, "theora", 6) == 0) {
                theoraSerial = serial;
            }
            if (serial != theoraSerial) continue;
            if (!decoder) {
                // Zero means the packet is already video data; it must not be skipped, so it falls
                // through and becomes packet 0.
                const int taken = th_decode_headerin(&info, &comment, &setup, &packet);
                if (taken > 0) {
                    timeline.headers.emplace_back(packet.packet, packet.packet + packet.bytes);
                    continue;
                }
                if (timeline.headers.size() != 3) break;
                decoder = th_decode_alloc(&info, setup);
                if (!decoder) break;
            }
            Packet read;
            read.bytes.assign(packet.packet, packet.packet + packet.bytes);
            read.keyframe = th_packet_iskeyframe(&packet) == 1;
            // libogg gives a granule position only to the last packet completed on a page; the
            // others carry -1.
            read.frame = packet.granulepos >= 0 ? th_granule_frame(decoder, packet.granulepos) : -1;
            read.endOfStream = packet.e_o_s != 0;
            timeline.packets.push_back(std::move(read));
            if (packet.e_o_s) ended = true;
        }
    }
    timeline.valid = decoder != nullptr;
    if (decoder) th_decode_free(decoder);
    th_setup_free(setup);
    th_comment_clear(&comment);
    th_info_clear(&info);
    for (auto& entry : streams) ogg_stream_clear(&entry.second);
    ogg_sync_clear(&sync);
    return timeline;
}
