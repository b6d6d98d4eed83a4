#include <gtest/gtest.h>

#include "media/FfmpegPointers.h"
#include "media/PictureScaler.h"

namespace {

TEST(PictureScaler, FitsTheShapeAViewerSeesIntoTheBox) {
    struct Case {
        int32_t width, height;
        AVRational pixelAspect;
        int32_t maxWidth, maxHeight;
        PictureScaler::Size expected;
    };
    const Case cases[] = {
        {432, 336, {1, 1}, 128, 128, {128, 100}},   // 99.6 rounds to the nearest pixel
        {432, 240, {1, 1}, 256, 256, {256, 142}},   // 142.2
        {432, 240, {1, 1}, 512, 512, {432, 240}},   // never larger than the picture itself
        {100, 50, {1, 1}, 1000, 10, {20, 10}},      // the box's height decides
        {352, 288, {16, 11}, 160, 160, {160, 90}},  // wide pixels: shown 512 × 288
        {352, 288, {16, 11}, 1024, 1024, {512, 288}},
        {720, 480, {8, 9}, 1000, 1000, {640, 480}},  // narrow pixels
        {720, 576, {0, 0}, 100, 100, {100, 80}},     // unknown aspect: square
        {200, 100, {-1, 1}, 50, 50, {50, 25}},
        {1, 1000, {1, 1}, 64, 64, {1, 64}},  // the short side keeps one pixel
        {0, 10, {1, 1}, 64, 64, {0, 0}},
        {10, 10, {1, 1}, 0, 64, {0, 0}},
    };
    for (const Case& c : cases) {
        const PictureScaler::Size size =
            PictureScaler::fit(c.width, c.height, c.pixelAspect, c.maxWidth, c.maxHeight);
        EXPECT_EQ(size, c.expected) << c.width << "x" << c.height << " sar " << c.pixelAspect.num
                                    << "/" << c.pixelAspect.den << " in " << c.maxWidth << "x"
                                    << c.maxHeight << " gave " << size.width << "x" << size.height;
    }
}

// Colours survive the conversion and the picture is cut to the fitted size, whatever the
// source's stride.
TEST(PictureScaler, ConvertsPlanesToRgbOfTheFittedSize) {
    FramePtr frame(av_frame_alloc());
    frame->width = 64;
    frame->height = 32;
    frame->format = AV_PIX_FMT_YUV420P;
    ASSERT_GE(av_frame_get_buffer(frame.get(), 64), 0);
    // Left half white, right half black, in limited-range luma with neutral chroma.
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) frame->data[0][y * frame->linesize[0] + x] = x < 32 ? 235 : 16;
    }
    for (int plane = 1; plane < 3; ++plane) {
        for (int y = 0; y < 16; ++y) {
            std::fill_n(frame->data[plane] + y * frame->linesize[plane], 32, 128);
        }
    }
    const RgbPicture picture = PictureScaler::scale(*frame, 16, 16);
    ASSERT_EQ(picture.width, 16);
    ASSERT_EQ(picture.height, 8);
    ASSERT_EQ(picture.pixels.size(), 16u * 8 * 3);
    const uint8_t* middleRow = picture.pixels.data() + 4 * 16 * 3;
    EXPECT_GE(middleRow[0], 250);                // far left: white
    EXPECT_LE(middleRow[15 * 3], 5);             // far right: black
    EXPECT_NEAR(middleRow[0], middleRow[1], 2);  // grey, not tinted
    EXPECT_NEAR(middleRow[0], middleRow[2], 2);

    frame->format = AV_PIX_FMT_NONE;
    EXPECT_TRUE(PictureScaler::scale(*frame, 16, 16).empty());
}

}  // namespace
