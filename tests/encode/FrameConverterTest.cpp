/*
 * Checks the conversion of packed, planar and RGB pictures to planar 4:2:0 YUV against exact byte
 * values. A test fills a frame in one layout, gives it to a FrameConverter made for that size and
 * layout, and reads the result through Picture, which skips the left margin. The converter's
 * buffer may be larger than the picture: 350 x 250 sits in 352 x 256, with the spare columns at
 * the left and the spare rows below. The margin tests therefore read the raw planes, and the
 * refusal test checks that a rejected frame has written nothing there.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "encode/FrameConverter.h"

namespace {

// Reads the converted picture at picture coordinates (margins skipped).
class Picture {
public:
    // The margin is what alignment added to the width, such as 352 - 350 = 2. The plane pointers
    // are fetched once, so a Picture made before convert() relies on the converter filling those
    // same planes. The converter must outlive the Picture.
    Picture(FrameConverter& converter, int width)
        : converter_(converter), marginWidth_(converter.getAlignedWidth() - width) {
        converter.describe(planes_, linesizes_);
    }
    // With a width of 350, the pixel at row 1, column 0 is at byte 1 x 352 + 2 + 0 = 354.
    uint8_t y(int row, int column) const {
        return planes_[0][row * linesizes_[0] + marginWidth_ + column];
    }
    // Row and column count chroma samples, one for each 2 x 2 block of pixels, so the margin is
    // halved too: 2 luma columns become 1.
    uint8_t u(int row, int column) const {
        return planes_[1][row * linesizes_[1] + marginWidth_ / 2 + column];
    }
    uint8_t v(int row, int column) const {
        return planes_[2][row * linesizes_[2] + marginWidth_ / 2 + column];
    }
    // Gives the plane from its very first byte, margin included, unlike y(), u() and v().
    uint8_t* plane(int index) const { return planes_[index]; }
    int linesize(int index) const { return linesizes_[index]; }
    // Makes every byte of the output non-zero, as a later in-place step could leave it.
    void dirty() const {
        // The aligned height takes in the rows below the picture; the chroma planes have half as
        // many, 128 for 256.
        const int height = converter_.getAlignedHeight();
        std::memset(planes_[0], 0xEE, static_cast<std::size_t>(linesizes_[0]) * height);
        std::memset(planes_[1], 0xEE, static_cast<std::size_t>(linesizes_[1]) * height / 2);
        std::memset(planes_[2], 0xEE, static_cast<std::size_t>(linesizes_[2]) * height / 2);
    }

private:
    FrameConverter& converter_;
    // describe() is given arrays of four entries; the first three, Y, U and V, are read here.
    uint8_t* planes_[4];
    int linesizes_[4];
    int marginWidth_;
};

// Size of a whole frame without row padding: 320 x 240 takes 115200 bytes in YV12, 153600 in YUY2,
// 230400 in RGB24 and 307200 in RGB32.
int frameBytes(VideoLayout layout, int width, int height) {
    switch (layout) {
        case VideoLayout::YV12:
        case VideoLayout::IYUV:
            return width * height * 3 / 2;
        case VideoLayout::YUY2:
        case VideoLayout::UYVY:
        case VideoLayout::YVYU:
            return width * height * 2;
        case VideoLayout::RGB24:
            return width * height * 3;
        // AYUV and RGB32 have four bytes per pixel. RGB565 and Unknown land here as well, so the
        // refusal test can size a buffer for them.
        default:
            return width * height * 4;
    }
}

// The layouts that the margin and refusal tests go through; a newly supported layout has to be
// added here to be covered by them. RGB565 and Unknown are left out because convert() must refuse
// them.
const VideoLayout kAllLayouts[] = {VideoLayout::YV12,  VideoLayout::IYUV, VideoLayout::YUY2,
                                   VideoLayout::UYVY,  VideoLayout::YVYU, VideoLayout::AYUV,
                                   VideoLayout::RGB32, VideoLayout::RGB24};

// Fills a frame with one colour, stored as blue, green, red. As all pixels are equal, the order of
// the rows does not matter to the caller.
std::vector<uint8_t> rgbFrame(VideoLayout layout, int width, int height, int r, int g, int b) {
    const int bytesPerPixel = layout == VideoLayout::RGB24 ? 3 : 4;
    std::vector<uint8_t> frame(static_cast<std::size_t>(width) * height * bytesPerPixel);
    for (std::size_t i = 0; i < frame.size(); i += bytesPerPixel) {
        frame[i] = static_cast<uint8_t>(b);
        frame[i + 1] = static_cast<uint8_t>(g);
        frame[i + 2] = static_cast<uint8_t>(r);
        // The fourth byte is non-zero so that a converter which mixed it into the result would
        // miss the expected values.
        if (bytesPerPixel == 4) frame[i + 3] = 0x55;
    }
    return frame;
}

// An input colour and the exact samples expected for it. The range is full: black is 0 and white
// 255.
struct RgbCase {
    int r, g, b;
    int y, u, v;
};

TEST(FrameConverterTest, RgbColoursGiveTheReferenceYuv) {
    const RgbCase cases[] = {
        {0, 0, 0, 0, 128, 128},         {255, 255, 255, 255, 128, 128},
        {128, 128, 128, 128, 128, 128}, {255, 0, 0, 76, 84, 255},
        {0, 255, 0, 149, 42, 19},       {0, 0, 255, 29, 255, 107},
        {100, 150, 200, 140, 162, 99},
    };
    for (VideoLayout layout : {VideoLayout::RGB24, VideoLayout::RGB32}) {
        for (const RgbCase& c : cases) {
            SCOPED_TRACE("RGB " + std::to_string(c.r) + "," + std::to_string(c.g) + "," +
                         std::to_string(c.b) + (layout == VideoLayout::RGB24 ? " 24" : " 32"));
            // The smallest size here with two chroma samples side by side: 4 x 2 pixels make two
            // blocks.
            FrameConverter converter(4, 2, layout);
            const auto frame = rgbFrame(layout, 4, 2, c.r, c.g, c.b);
            ASSERT_TRUE(converter.convert(frame.data(), static_cast<int64_t>(frame.size())));
            Picture picture(converter, 4);
            for (int column = 0; column < 4; ++column) {
                EXPECT_EQ(picture.y(0, column), c.y);
                EXPECT_EQ(picture.y(1, column), c.y);
            }
            EXPECT_EQ(picture.u(0, 0), c.u);
            EXPECT_EQ(picture.u(0, 1), c.u);
            EXPECT_EQ(picture.v(0, 0), c.v);
            EXPECT_EQ(picture.v(0, 1), c.v);
        }
    }
}

// RGB frames start with the picture's bottom row, so the converter has to turn them over.
TEST(FrameConverterTest, RgbRowsAreStoredBottomUp) {
    for (VideoLayout layout : {VideoLayout::RGB24, VideoLayout::RGB32}) {
        const int width = 4;
        const int height = 4;
        auto frame = rgbFrame(layout, width, height, 0, 0, 0);
        // 48 / 4 = 12 bytes for RGB24 and 64 / 4 = 16 for RGB32.
        const std::size_t rowBytes = frame.size() / height;
        // The last row in the buffer is white, so the picture's top row must be.
        std::memset(frame.data() + frame.size() - rowBytes, 255, rowBytes);
        FrameConverter converter(width, height, layout);
        ASSERT_TRUE(converter.convert(frame.data(), static_cast<int64_t>(frame.size())));
        Picture picture(converter, width);
        for (int column = 0; column < width; ++column) {
            EXPECT_EQ(picture.y(0, column), 255);
            // Row 1 shares its chroma block with the white row but must keep its own luma. Row 3
            // is the first row of the buffer.
            EXPECT_EQ(picture.y(1, column), 0);
            EXPECT_EQ(picture.y(3, column), 0);
        }
    }
}

TEST(FrameConverterTest, RgbChromaIsTheAverageOfTheBlock) {
    // One red pixel among three black ones: U = (84 + 3 x 128) >> 2, V = (255 + 3 x 128) >> 2.
    auto frame = rgbFrame(VideoLayout::RGB24, 2, 2, 0, 0, 0);
    frame[2] = 255;  // first pixel of the buffer's first row: picture row 1, column 0
    FrameConverter converter(2, 2, VideoLayout::RGB24);
    ASSERT_TRUE(converter.convert(frame.data(), static_cast<int64_t>(frame.size())));
    Picture picture(converter, 2);
    EXPECT_EQ(picture.y(1, 0), 76);
    EXPECT_EQ(picture.y(0, 0), 0);
    // 468 >> 2 = 117 for U and 639 >> 2 = 159 for V. The exact V would be 159.75, so the remainder
    // is dropped here too.
    EXPECT_EQ(picture.u(0, 0), (84 + 3 * 128) >> 2);
    EXPECT_EQ(picture.v(0, 0), (255 + 3 * 128) >> 2);
}

// Where the two luma and two shared chroma bytes of a pixel pair lie in one packed layout.
struct PackedCase {
    VideoLayout layout;
    int y0, u, y1, v;  // byte positions inside a group of four
};

// The packed layouts have chroma on each row, while the output keeps one chroma row for two
// picture rows. The converter takes that of the upper row and ignores the lower one, with no
// averaging.
TEST(FrameConverterTest, PackedRowsArePairedAndLowerChromaDropped) {
    const PackedCase cases[] = {
        {VideoLayout::YUY2, 0, 1, 2, 3},
        {VideoLayout::YVYU, 0, 3, 2, 1},
        {VideoLayout::UYVY, 1, 0, 3, 2},
    };
    const int width = 320;
    const int height = 240;
    for (const PackedCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.layout));
        std::vector<uint8_t> frame(static_cast<std::size_t>(width) * height * 2);
        for (int row = 0; row < height; ++row) {
            const bool upper = row % 2 == 0;
            for (int group = 0; group < width / 2; ++group) {
                // A group is two pixels in four bytes: row 1, group 1 starts at (320 + 2) x 2 =
                // 644.
                uint8_t* g = frame.data() + (row * width + group * 2) * 2;
                // Eight different values, four for each kind of row, so a byte taken from the
                // wrong place or the wrong row gives a wrong number.
                g[c.y0] = upper ? 10 : 50;
                g[c.u] = upper ? 20 : 60;
                g[c.y1] = upper ? 30 : 70;
                g[c.v] = upper ? 40 : 80;
            }
        }
        FrameConverter converter(width, height, c.layout);
        ASSERT_TRUE(converter.convert(frame.data(), static_cast<int64_t>(frame.size())));
        Picture picture(converter, width);
        // The first and last row pairs and column pairs, where a loop ending too early or too late
        // would show.
        for (int row : {0, 1, 238, 239}) {
            for (int column : {0, 1, 318, 319}) {
                const bool upper = row % 2 == 0;
                EXPECT_EQ(picture.y(row, column),
                          column % 2 == 0 ? (upper ? 10 : 50) : (upper ? 30 : 70));
            }
        }
        // Chroma row 119 comes from picture rows 238 and 239, the last pair.
        for (int row : {0, 119}) {
            for (int column : {0, 159}) {
                // These are the upper row's values; an average of both rows would give 40 for U
                // and 60 for V.
                EXPECT_EQ(picture.u(row, column), 20);
                EXPECT_EQ(picture.v(row, column), 40);
            }
        }
    }
}

TEST(FrameConverterTest, AyuvAveragesChromaOverEachBlock) {
    // Pixels are V, U, Y, A; the alpha byte must not leak into anything.
    const uint8_t frame[] = {
        4, 1, 11, 99, /**/ 5, 2, 12, 99,  // row 0
        6, 3, 13, 99, /**/ 8, 3, 14, 99,  // row 1
    };
    FrameConverter converter(2, 2, VideoLayout::AYUV);
    ASSERT_TRUE(converter.convert(frame, sizeof frame));
    Picture picture(converter, 2);
    // The rows come out in the order they are stored, top row first, unlike those of the RGB
    // layouts.
    EXPECT_EQ(picture.y(0, 0), 11);
    EXPECT_EQ(picture.y(0, 1), 12);
    EXPECT_EQ(picture.y(1, 0), 13);
    EXPECT_EQ(picture.y(1, 1), 14);
    EXPECT_EQ(picture.u(0, 0), 2);  // 9 >> 2
    EXPECT_EQ(picture.v(0, 0), 5);  // 23 >> 2
}

// The two planar layouts differ just in which chroma plane comes first, so both get the same bytes
// and the expected U and V change places.
TEST(FrameConverterTest, PlanarLayoutsPlaceTheirChromaPlanes) {
    const int width = 352;
    const int height = 288;
    for (VideoLayout layout : {VideoLayout::YV12, VideoLayout::IYUV}) {
        std::vector<uint8_t> frame(static_cast<std::size_t>(width) * height * 3 / 2);
        const std::size_t lumaBytes = static_cast<std::size_t>(width) * height;
        // A row is 352 bytes long and the pattern repeats after 251, so each row starts 101 steps
        // further on and a shifted or repeated row cannot match.
        for (std::size_t i = 0; i < lumaBytes; ++i) frame[i] = static_cast<uint8_t>(i % 251);
        std::memset(frame.data() + lumaBytes, 111, lumaBytes / 4);
        // Luma takes 101376 bytes and each chroma plane 25344, so the third plane starts at 101376
        // x 5 / 4 = 126720.
        std::memset(frame.data() + lumaBytes * 5 / 4, 222, lumaBytes / 4);
        FrameConverter converter(width, height, layout);
        EXPECT_EQ(converter.getAlignedWidth(), 352);
        EXPECT_EQ(converter.getAlignedHeight(), 288);
        ASSERT_TRUE(converter.convert(frame.data(), static_cast<int64_t>(frame.size())));
        Picture picture(converter, width);
        // One comparison covers the whole plane because 352 x 288 needs no margin: the rows follow
        // each other without gaps.
        EXPECT_EQ(std::memcmp(picture.plane(0), frame.data(), lumaBytes), 0);
        const int second = 111;
        const int third = 222;
        // YV12 stores V before U, IYUV U before V.
        const int expectedU = layout == VideoLayout::YV12 ? third : second;
        const int expectedV = layout == VideoLayout::YV12 ? second : third;
        EXPECT_EQ(picture.u(0, 0), expectedU);
        // The last sample of a 176 x 144 chroma plane.
        EXPECT_EQ(picture.u(143, 175), expectedU);
        EXPECT_EQ(picture.v(0, 0), expectedV);
        EXPECT_EQ(picture.v(143, 175), expectedV);
    }
}

// Pins the exact place of a 350 x 250 picture in its 352 x 256 buffer: two columns to its left and
// six rows below it are spare. In the chroma planes that is one column and three rows.
TEST(FrameConverterTest, IyuvMarginsSitLeftAndBelow) {
    const int width = 350;
    const int height = 250;
    std::vector<uint8_t> frame(static_cast<std::size_t>(width) * height * 3 / 2);
    const std::size_t lumaBytes = static_cast<std::size_t>(width) * height;
    std::memset(frame.data(), 200, lumaBytes);
    // 87500 / 4 = 21875 bytes, which is 175 x 125 chroma samples.
    std::memset(frame.data() + lumaBytes, 100, lumaBytes / 4);
    std::memset(frame.data() + lumaBytes * 5 / 4, 50, lumaBytes / 4);
    FrameConverter converter(width, height, VideoLayout::IYUV);
    EXPECT_EQ(converter.getAlignedWidth(), 352);
    EXPECT_EQ(converter.getAlignedHeight(), 256);
    ASSERT_TRUE(converter.convert(frame.data(), static_cast<int64_t>(frame.size())));
    uint8_t* planes[4];
    int linesizes[4];
    converter.describe(planes, linesizes);
    EXPECT_EQ(linesizes[0], 352);
    EXPECT_EQ(linesizes[1], 176);
    EXPECT_EQ(linesizes[2], 176);
    // Reads whole buffer rows rather than going through Picture, since the margin itself is being
    // checked.
    for (int row = 0; row < 256; ++row) {
        const uint8_t* line = planes[0] + row * 352;
        if (row < 250) {
            // Columns 0 and 1 are margin; the picture runs from column 2 to column 351, with
            // nothing spare at the right.
            ASSERT_EQ(line[0], 0) << row;
            ASSERT_EQ(line[1], 0) << row;
            ASSERT_EQ(line[2], 200) << row;
            ASSERT_EQ(line[351], 200) << row;
        } else {
            ASSERT_EQ(line[2], 0) << row;
            ASSERT_EQ(line[351], 0) << row;
        }
    }
    for (int plane = 1; plane <= 2; ++plane) {
        const int value = plane == 1 ? 100 : 50;
        for (int row = 0; row < 128; ++row) {
            const uint8_t* line = planes[plane] + row * 176;
            // 250 / 2 = 125 rows hold picture chroma; rows 125 to 127 are spare.
            if (row < 125) {
                ASSERT_EQ(line[0], 0) << row;
                ASSERT_EQ(line[1], value) << row;
                ASSERT_EQ(line[175], value) << row;
            } else {
                ASSERT_EQ(line[1], 0) << row;
                ASSERT_EQ(line[175], 0) << row;
            }
        }
    }
}

// Every layout leaves zero margins and zero rows below the picture, even when something wrote
// into them between two frames.
TEST(FrameConverterTest, MarginsAreZeroForEveryLayout) {
    const int width = 350;
    const int height = 250;
    for (VideoLayout layout : kAllLayouts) {
        SCOPED_TRACE(static_cast<int>(layout));
        // A non-zero filler, so that picture bytes spilling into a margin would be noticed.
        std::vector<uint8_t> frame(static_cast<std::size_t>(frameBytes(layout, width, height)),
                                   0x80);
        FrameConverter converter(width, height, layout);
        Picture picture(converter, width);
        // Has to come before convert(): a converter that cleared its buffer just once, when it was
        // made, would leave 0xEE in the margins and fail.
        picture.dirty();
        ASSERT_TRUE(converter.convert(frame.data(), static_cast<int64_t>(frame.size())));
        for (int row = 0; row < 256; ++row) {
            const uint8_t* line = picture.plane(0) + row * picture.linesize(0);
            // In a picture row the two margin columns must be zero; in a row below the picture,
            // all 352.
            const int zeroUpTo = row < 250 ? 2 : 352;
            for (int column = 0; column < zeroUpTo; ++column) {
                ASSERT_EQ(line[column], 0) << "luma row " << row << " column " << column;
            }
        }
        for (int plane = 1; plane <= 2; ++plane) {
            for (int row = 0; row < 128; ++row) {
                const uint8_t* line = picture.plane(plane) + row * picture.linesize(plane);
                const int zeroUpTo = row < 125 ? 1 : 176;
                for (int column = 0; column < zeroUpTo; ++column) {
                    ASSERT_EQ(line[column], 0) << "plane " << plane << " row " << row;
                }
                if (row < 125) {
                    // Column 1 is the first chroma sample of the picture. It must have lost the
                    // 0xEE, which shows that convert() wrote the picture and did not merely clear
                    // the margins.
                    ASSERT_NE(line[1], 0xEE) << "plane " << plane << " row " << row;
                }
            }
        }
    }
}

// Refusal is convert()'s answer, not the constructor's: a converter can be made for each of these
// sizes and layouts. A refused frame must leave the earlier output bytes as they were.
TEST(FrameConverterTest, RefusedFramesLeaveTheBufferAlone) {
    struct Case {
        std::string name;
        VideoLayout layout;
        int width, height;
        int64_t bytesDelta;  // added to the whole-frame size
    };
    std::vector<Case> cases;
    for (VideoLayout layout : kAllLayouts) {
        // The buffer has the full size for the odd width or height, so a lack of bytes is not what
        // gets the frame refused.
        cases.push_back({"odd width", layout, 321, 240, 0});
        cases.push_back({"odd height", layout, 320, 241, 0});
        cases.push_back({"short buffer", layout, 320, 240, -1});
    }
    // Four bytes are one pixel more than the whole frame, 307204 instead of 307200: a buffer that
    // is too long is refused as well when the excess is no whole row.
    cases.push_back({"RGB32 partial row", VideoLayout::RGB32, 320, 240, 4});
    cases.push_back({"RGB565", VideoLayout::RGB565, 320, 240, 0});
    cases.push_back({"unknown layout", VideoLayout::Unknown, 320, 240, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " layout " + std::to_string(static_cast<int>(c.layout)));
        // Filled with 7, which differs from the 0xEE that dirty() puts into the output.
        std::vector<uint8_t> frame(
            static_cast<std::size_t>(frameBytes(c.layout, c.width, c.height) + c.bytesDelta), 7);
        FrameConverter converter(c.width, c.height, c.layout);
        Picture picture(converter, c.width);
        picture.dirty();
        EXPECT_FALSE(converter.convert(frame.data(), static_cast<int64_t>(frame.size())));
        // convert() has to make its checks before it clears margins or writes samples, or these
        // bytes could change.
        EXPECT_EQ(picture.plane(0)[0], 0xEE);
        EXPECT_EQ(picture.plane(1)[0], 0xEE);
    }
}

}  // namespace
