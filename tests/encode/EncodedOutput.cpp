/*
 * Reads encoded streams back so that tests can check them, by two routes. drainPages empties a
 * stream's page queue directly and lets libogg rebuild the packets, while muxToFile runs streams
 * through an OggMuxer into memory and then a file. That file is what probeStream, decodeAudio and
 * decodeLuma hand to ffprobe and ffmpeg, so their answers come from a decoder outside this
 * program.
 */
#include "tests/encode/EncodedOutput.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "container/EncodedStream.h"
#include "container/OggMuxer.h"
#include "container/PageSource.h"
#include "tests/support/MemoryOutputStream.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMedia.h"

namespace {

// One libogg stream state takes the header pages and then the data pages, since a packet may begin
// on one page and end on a later one.
void readPackets(DrainedStream& drained) {
    // The serial number comes from the first header page; without one the packet list stays empty.
    if (drained.headerPages.empty()) return;
    ogg_stream_state stream;
    // libogg refuses pages whose serial number differs from that of the stream state.
    ogg_stream_init(&stream, drained.headerPages.front().serialNumber);
    auto pageIn = [&](PageRecord& record) {
        ogg_page page;
        page.header = record.header.data();
        page.header_len = static_cast<long>(record.header.size());
        page.body = record.body.data();
        page.body_len = static_cast<long>(record.body.size());
        ogg_stream_pagein(&stream, &page);
        ogg_packet packet;
        // A result of 1 is a whole packet; a packet still waiting for its continuation comes out
        // after a later page is in.
        while (ogg_stream_packetout(&stream, &packet) == 1) {
            ReadPacket read;
            // The packet points into memory of the stream state, which later calls reuse, so its
            // bytes are copied.
            read.bytes.assign(packet.packet, packet.packet + packet.bytes);
            read.endOfStream = packet.e_o_s != 0;
            drained.packets.push_back(std::move(read));
        }
    };
    for (PageRecord& page : drained.headerPages) pageIn(page);
    for (PageRecord& page : drained.dataPages) pageIn(page);
    ogg_stream_clear(&stream);
}

// Keeps a path with spaces one argument of the command line; the path itself must hold no single
// quote.
std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

}  // namespace

DrainedStream drainPages(PageSource& source) {
    DrainedStream drained;
    for (int i = 0; i < source.getHeaderPageCount(); ++i) {
        drained.headerPages.push_back(source.getHeaderPage(i));
    }
    for (;;) {
        std::unique_ptr<PageRecord> page = source.dataPages().pop();
        // No page means that the queue closed early; the pages taken so far are still read into
        // packets below.
        if (!page) {
            drained.aborted = true;
            break;
        }
        drained.dataPages.push_back(*page);
        if (page->endOfStream) break;
    }
    readPackets(drained);
    return drained;
}

bool contains(const std::vector<uint8_t>& bytes, const std::string& text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// A failed ASSERT returns from this function alone: the caller goes on, and the file has not been
// written.
void muxToFile(const std::vector<EncodedStream*>& streams, const std::function<void()>& feed,
               const std::string& path) {
    OggMuxer muxer;
    for (EncodedStream* stream : streams) {
        ASSERT_TRUE(muxer.addTrack(*stream)) << stream->failureReason();
    }
    MemoryOutputStream out;
    out.mark();
    muxer.writeHeaders(out);
    // The page queues are unbounded, so the sinks may run to the end before the muxer starts.
    feed();
    while (muxer.hasTracks()) muxer.step(out);
    ASSERT_FALSE(muxer.aborted());
    const auto& bytes = out.bytes();
    writeFile(path, std::string(bytes.begin(), bytes.end()));
}

// A failing ffprobe gives an empty map, so a lookup with [] yields an empty string and the
// caller's comparison fails.
std::map<std::string, std::string> probeStream(const std::string& path, const std::string& kind) {
    std::string output;
    const int status = runCommand("ffprobe -v error -count_frames -select_streams " + kind +
                                      ":0 -show_entries "
                                      "stream=codec_name,width,height,r_frame_rate,nb_read_frames,"
                                      "sample_rate,channels,duration_ts "
                                      "-of default=nw=1 " +
                                      quoted(path),
                                  &output);
    std::map<std::string, std::string> values;
    if (status != 0) return values;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        // Splits at the first equals sign: "width=176" becomes the key "width" with the value
        // "176".
        if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

std::vector<float> decodeAudio(const std::string& path) {
    std::string output;
    runCommand("ffmpeg -nostdin -v error -i " + quoted(path) + " -map 0:a:0 -f f32le -", &output);
    // Four bytes make one sample; the division drops an incomplete one at the end.
    std::vector<float> samples(output.size() / sizeof(float));
    // An empty vector may have a null data pointer, which memcpy must not be given.
    if (!samples.empty()) {
        std::memcpy(samples.data(), output.data(), samples.size() * sizeof(float));
    }
    return samples;
}

// Gray output has one byte per pixel and no padding, so frame n of a 64 x 48 video starts at byte
// n x 3072.
std::vector<uint8_t> decodeLuma(const std::string& path) {
    std::string output;
    runCommand(
        "ffmpeg -nostdin -v error -i " + quoted(path) + " -map 0:v:0 -f rawvideo -pix_fmt gray -",
        &output);
    return std::vector<uint8_t>(output.begin(), output.end());
}
