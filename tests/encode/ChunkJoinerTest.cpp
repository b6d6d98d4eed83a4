// What the joiner refuses to put into a stream, and that a refusal writes nothing.

#include <gtest/gtest.h>
#include <theora/theora.h>

#include <string>
#include <vector>

#include "encode/ChunkJoiner.h"
#include "encode/OggPacketWriter.h"
#include "encode/TheoraCodec.h"
#include "tests/encode/EncodedOutput.h"

namespace {

// Theora codes frames in 16-pixel blocks, so the size is a multiple of 16.
constexpr int kSize = 32;
// Keyframe spacing in frames. A chunk of this length has its keyframe at the start, and the next
// chunk begins where another keyframe is due.
constexpr int kInterval = 4;

// Holds one set of stream settings and makes both the chunks and the joiner from it. Chunks of one
// Encoder can follow each other because their headers agree; a different bitrate changes the
// identification header, which is how the test gets a chunk that does not belong.
class Encoder {
public:
    explicit Encoder(int32_t bitrate = 200000) {
        theora_info_init(&info_);
        info_.width = info_.frame_width = kSize;
        info_.height = info_.frame_height = kSize;
        info_.fps_numerator = 25000;
        info_.fps_denominator = 1000;
        info_.keyframe_auto_p = 1;
        info_.keyframe_frequency = info_.keyframe_frequency_force = kInterval;
        info_.target_bitrate = bitrate;
        info_.pixelformat = OC_PF_420;
    }
    ~Encoder() { theora_info_clear(&info_); }

    // A chunk of frames pictures from firstFrame, as a chunk's own encoder makes it.
    EncodedChunk chunk(int64_t firstFrame, int frames, bool last) const {
        EncodedChunk chunk;
        chunk.firstFrame = firstFrame;
        // A new codec for each chunk, so the first picture has no earlier one to refer to and is
        // coded as a keyframe. The codec is not told firstFrame; that number goes only into the
        // chunk and the picture pattern.
        TheoraCodec codec;
        EXPECT_TRUE(codec.open(info_));
        EXPECT_TRUE(codec.identificationHeader([&](ogg_packet& packet) {
            chunk.identificationHeader.assign(packet.packet, packet.packet + packet.bytes);
        }));
        EXPECT_TRUE(codec.setupHeader([&](ogg_packet& packet) {
            chunk.setupHeader.assign(packet.packet, packet.packet + packet.bytes);
        }));
        // An ogg_packet merely points at its data, so the bytes are copied while the callback
        // runs. The keyframe test compares with 1 because theora_packet_iskeyframe can also return
        // -1, for a packet that is not video data.
        const auto take = [&](ogg_packet& packet) {
            ChunkPacket copy;
            copy.bytes.assign(packet.packet, packet.packet + packet.bytes);
            copy.granulePosition = packet.granulepos;
            copy.keyframe = theora_packet_iskeyframe(&packet) == 1;
            copy.endOfStream = packet.e_o_s != 0;
            chunk.packets.push_back(copy);
        };
        // 4:2:0 planes back to back: 1024 bytes of luma, then two chroma planes of 256, at offsets
        // 0, 1024 and 1280 of 1536.
        std::vector<uint8_t> planes(kSize * kSize * 3 / 2);
        for (int i = 0; i < frames; ++i) {
            for (std::size_t b = 0; b < planes.size(); ++b) {
                // The pattern depends on the frame's number in the whole stream, so frame 4 looks
                // the same whichever chunk holds it, and neighbouring frames differ.
                planes[b] = static_cast<uint8_t>(b * 5 + (firstFrame + i) * 3);
            }
            yuv_buffer input{kSize,
                             kSize,
                             kSize,
                             kSize / 2,
                             kSize / 2,
                             kSize / 2,
                             planes.data(),
                             planes.data() + kSize * kSize,
                             planes.data() + kSize * kSize * 5 / 4};
            EXPECT_TRUE(codec.encode(input, take));
        }
        // Packets that come out only at the end pass through the same callback and land behind the
        // others.
        codec.drain(last, take);
        return chunk;
    }

    // A joiner for a stream that starts with this encoder's headers.
    ChunkJoiner joiner(OggPacketWriter& writer) const {
        // Encoded only for its two headers; its picture packet is not submitted. The headers go to
        // the writer first, and the joiner gets the same bytes to compare chunks against.
        EncodedChunk headers = chunk(0, 1, true);
        for (std::vector<uint8_t>* header : {&headers.identificationHeader, &headers.setupHeader}) {
            ogg_packet packet{};
            packet.packet = header->data();
            packet.bytes = static_cast<long>(header->size());
            writer.submitHeaderPacket(packet);
        }
        return ChunkJoiner(writer, headers.identificationHeader, headers.setupHeader,
                           TheoraCodec::granuleShift(info_));
    }

private:
    theora_info info_;
};

TEST(ChunkJoiner, RefusesWhatWouldBreakTheStreamAndWritesNothingOfIt) {
    // The chunks in after start at the frame that was due before the refusal, so they join only if
    // the refused chunk left the joiner's position unchanged.
    struct Case {
        const char* name;
        std::vector<EncodedChunk> before;  // joined first
        EncodedChunk refused;
        std::string reason;
        std::vector<EncodedChunk> after;  // joined after the refusal, ending the stream
    };
    const Encoder encoder;
    const Encoder otherBitrate(50000);
    // Six frames with keyframes at 0 and 4. Without its first packet the chunk still contains a
    // keyframe, but no longer begins with one.
    EncodedChunk unkeyed = encoder.chunk(0, kInterval + 2, false);
    unkeyed.packets.erase(unkeyed.packets.begin());  // starts on an inter frame
    std::vector<Case> cases;
    cases.push_back({"other headers",
                     {},
                     otherBitrate.chunk(0, kInterval, true),
                     "the video chunk from frame 0 was encoded with other stream headers and "
                     "cannot be joined",
                     {encoder.chunk(0, 3, true)}});
    // Frames 0 to 3 are joined, so 4 is due. The chunk from 8 is refused, and the one from 4 must
    // still fit.
    cases.push_back({"a gap",
                     {encoder.chunk(0, kInterval, false)},
                     encoder.chunk(2 * kInterval, kInterval, true),
                     "the video chunk from frame 8 does not follow frame 4",
                     {encoder.chunk(kInterval, 2, true)}});
    cases.push_back({"a repeat",
                     {encoder.chunk(0, kInterval, false)},
                     encoder.chunk(0, kInterval, true),
                     "the video chunk from frame 0 does not follow frame 4",
                     {encoder.chunk(kInterval, 1, true)}});
    cases.push_back({"no keyframe first",
                     {},
                     unkeyed,
                     "the video chunk from frame 0 does not start with a keyframe",
                     {encoder.chunk(0, kInterval + 1, true)}});
    // The chunk joined first already ends the stream, so nothing can follow and after stays empty.
    cases.push_back({"after the end",
                     {encoder.chunk(0, kInterval, true)},
                     encoder.chunk(kInterval, kInterval, true),
                     "the video chunk from frame 4 comes after the end of the stream",
                     {}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OggPacketWriter writer(1);
        ChunkJoiner joiner = encoder.joiner(writer);
        // Counts the packets of accepted chunks only, as the measure for reading back.
        std::size_t frames = 0;
        for (const EncodedChunk& chunk : c.before) {
            ASSERT_TRUE(joiner.join(chunk));
            frames += chunk.packets.size();
        }
        const auto refusal = joiner.join(c.refused);
        ASSERT_FALSE(refusal);
        EXPECT_EQ(refusal.reason(), c.reason);
        for (const EncodedChunk& chunk : c.after) {
            ASSERT_TRUE(joiner.join(chunk));
            frames += chunk.packets.size();
        }
        // Read back, the stream holds the chunks joined and not one packet of the refused one.
        const DrainedStream drained = drainPages(writer);
        ASSERT_FALSE(drained.aborted);
        // The 2 are the header packets submitted before joining. In the gap case, at one packet
        // per picture, that makes 2 + 4 + 2 = 8.
        EXPECT_EQ(drained.packets.size(), 2 + frames);
        EXPECT_TRUE(drained.packets.back().endOfStream);
    }
}

}  // namespace
