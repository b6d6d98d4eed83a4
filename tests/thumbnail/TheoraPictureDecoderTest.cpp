// The Theora identification header is believed only for the picture the profile records and
// within the largest picture a file may have: the decoder sizes its frames by it.
#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <string>
#include <vector>

#include "thumbnail/TheoraPictureDecoder.h"

namespace {

// The header codes the frame in blocks of 16 pixels, so both frame sides must be multiples of 16;
// the picture may be any size that fits in the frame.
struct Sizes {
    uint32_t frameWidth, frameHeight, pictureWidth, pictureHeight;
};

// An identification header as an encoder writes it (version 3.2.1, 25 frames/s, 4:2:0), with
// the picture at the frame's top left.
std::vector<unsigned char> identification(const Sizes& sizes, int majorVersion = 3) {
    oggpack_buffer bits;
    // The oggpackB functions put the most significant bit first, as Theora headers need; the plain
    // oggpack ones start with the least significant.
    oggpackB_writeinit(&bits);
    // The escape stops at the t, which is no hexadecimal digit, and looping over a std::string
    // leaves out the literal's closing zero, so exactly seven bytes are written.
    for (const char c : std::string("\x80theora"))
        oggpackB_write(&bits, static_cast<unsigned char>(c), 8);
    oggpackB_write(&bits, majorVersion, 8);
    oggpackB_write(&bits, 2, 8);
    oggpackB_write(&bits, 1, 8);
    // Pixels become blocks: 432 gives 27. The field's 16 bits end at 65535 blocks, which is the
    // 1048560 pixels of the largest frame tested.
    oggpackB_write(&bits, sizes.frameWidth >> 4, 16);
    oggpackB_write(&bits, sizes.frameHeight >> 4, 16);
    oggpackB_write(&bits, sizes.pictureWidth, 24);
    oggpackB_write(&bits, sizes.pictureHeight, 24);
    oggpackB_write(&bits, 0, 8);                                        // x
    // A picture 180 high in a frame of 192 gives 12. Just the low 8 bits are kept, so 2048 - 336 =
    // 1712 is written as 176.
    oggpackB_write(&bits, sizes.frameHeight - sizes.pictureHeight, 8);  // y, from the bottom
    oggpackB_write(&bits, 25, 32);
    oggpackB_write(&bits, 1, 32);
    oggpackB_write(&bits, 1, 24);
    oggpackB_write(&bits, 1, 24);
    oggpackB_write(&bits, 0, 8);
    oggpackB_write(&bits, 0, 24);
    oggpackB_write(&bits, 32, 6);
    oggpackB_write(&bits, 6, 5);
    oggpackB_write(&bits, 0, 2);  // 4:2:0
    oggpackB_write(&bits, 0, 3);
    // The buffer belongs to the packer and is freed by oggpackB_writeclear, so the bytes are
    // copied out first. The fields add up to 336 bits, 42 whole bytes with no padding.
    std::vector<unsigned char> bytes(oggpackB_get_buffer(&bits),
                                     oggpackB_get_buffer(&bits) + oggpackB_bytes(&bits));
    oggpackB_writeclear(&bits);
    return bytes;
}

TEST(TheoraPictureDecoder, BelievesOnlyThePictureTheProfileRecordsWithinTheLimits) {
    struct Case {
        const char* name;
        Sizes sizes;
        int expectedWidth, expectedHeight;
        const char* reason;  // "" when the header is taken
    };
    // Cases sit on both sides of each limit. 4096x2048 and 8192x1024 both have 8388608 pixels and
    // pass; 4096x2064 is one row of blocks more. 8208x16 has a small area, so only its side can be
    // refused.
    const Case cases[] = {
        {"the profile's picture", {432, 336, 432, 336}, 432, 336, ""},
        {"a picture in part of its last blocks", {240, 192, 240, 180}, 240, 180, ""},
        {"the largest picture", {4096, 2048, 4096, 2048}, 4096, 2048, ""},
        {"the longest side", {8192, 1024, 8192, 1024}, 8192, 1024, ""},
        {"the largest frame Theora can code",
         {1048560, 1048560, 1048560, 1048560},
         432,
         336,
         "picture of 1048560x1048560 is beyond the largest picture"},
        {"a side over the longest", {8208, 16, 8208, 16}, 8208, 16, "is beyond the largest"},
        {"an area over the largest", {4096, 2064, 4096, 2064}, 4096, 2064, "is beyond the largest"},
        {"another picture than recorded",
         {432, 336, 400, 300},
         432,
         336,
         "picture of 400x300 is not the 432x336 the profile records"},
        {"a frame far larger than its picture",
         {2048, 2048, 432, 336},
         432,
         336,
         "frame of 2048x2048 is larger than its picture needs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> bytes = identification(c.sizes);
        ogg_packet packet{};
        packet.packet = bytes.data();
        packet.bytes = static_cast<long>(bytes.size());
        // libtheora takes an identification header only from a packet marked as the beginning of
        // its stream.
        packet.b_o_s = 1;
        ASSERT_TRUE(TheoraPictureDecoder::isIdentificationHeader(packet));
        TheoraPictureDecoder decoder(c.expectedWidth, c.expectedHeight);
        const Expected<void> taken = decoder.takeHeader(packet);
        if (*c.reason) {
            ASSERT_FALSE(taken);
            EXPECT_NE(taken.reason().find(c.reason), std::string::npos) << taken.reason();
        } else {
            EXPECT_TRUE(taken) << taken.reason();
        }
        // One header is not enough to decode with, so even an accepted one leaves the decoder not
        // ready.
        EXPECT_FALSE(decoder.ready());
    }
}

TEST(TheoraPictureDecoder, RefusesADamagedHeader) {
    // The sizes agree with the recorded 432x336, which leaves major version 4 as the one thing to
    // refuse.
    std::vector<unsigned char> bytes = identification({432, 336, 432, 336}, 4);
    ogg_packet packet{};
    packet.packet = bytes.data();
    packet.bytes = static_cast<long>(bytes.size());
    packet.b_o_s = 1;
    TheoraPictureDecoder decoder(432, 336);
    const Expected<void> taken = decoder.takeHeader(packet);
    ASSERT_FALSE(taken);
    EXPECT_NE(taken.reason().find("damaged"), std::string::npos) << taken.reason();
}

}  // namespace
