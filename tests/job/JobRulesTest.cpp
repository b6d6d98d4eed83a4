/*
 * Checks the fixed rules a job is built on: picture heights, audio formats, clock texts and the
 * splitting of paths. The functions under test are called directly with tables of values, with no
 * files or running job involved.
 */
#include <gtest/gtest.h>

#include "job/EncodingProfile.h"
#include "job/PathPieces.h"
#include "job/ProfileGeometry.h"
#include "report/ClockTime.h"

namespace {

// The last three are the heights expected for output widths of 240, 320 and 432.
struct HeightCase {
    int32_t width, height;
    int32_t crop;
    int32_t modem, lofi, hifi;
};

TEST(ProfileGeometry, OutputHeightsFollowTheCroppedSourceShape) {
    const HeightCase cases[] = {
        {720, 576, 0, 192, 256, 352}, {640, 480, 0, 192, 240, 336},  {352, 288, 0, 208, 272, 368},
        {720, 480, 0, 160, 224, 288}, {1280, 720, 0, 144, 192, 256}, {1920, 1080, 8, 144, 192, 256},
        {640, 360, 8, 144, 176, 240}, {320, 180, 12, 128, 176, 240},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(ProfileGeometry::bottomCrop(c.height), c.crop);
        // The height is the width divided by the aspect, rounded up to a multiple of 16. For
        // 640x360 the crop leaves 352 rows and an aspect of about 1.818: 240 gives 132, so 144;
        // 320 gives 176, which stays.
        const double aspect = ProfileGeometry::croppedAspect(c.width, c.height);
        EXPECT_EQ(ProfileGeometry::outputHeight(240, aspect), c.modem);
        EXPECT_EQ(ProfileGeometry::outputHeight(320, aspect), c.lofi);
        EXPECT_EQ(ProfileGeometry::outputHeight(432, aspect), c.hifi);
    }
}

TEST(ProfileGeometry, ProfilesAndTheirAudioFormats) {
    const auto& profiles = EncodingProfile::all();
    ASSERT_EQ(profiles.size(), 3u);
    EXPECT_STREQ(profiles[0].name, "Modem");
    EXPECT_STREQ(profiles[1].name, "LoFi");
    EXPECT_STREQ(profiles[2].name, "HiFi");
    EXPECT_EQ(EncodingProfile::indexOf("LoFi"), 1);
    // The lookup is case-sensitive, and an unknown name gives -1.
    EXPECT_EQ(EncodingProfile::indexOf("lofi"), -1);

    // The bitrates lie on both sides of each change of format: 11 and 12, 16 and 17, 40 and 41.
    const struct {
        int32_t kbps, rate, channels;
    } formats[] = {{8, 8000, 1},   {11, 8000, 1},  {12, 11025, 1}, {16, 11025, 1},
                   {17, 22050, 2}, {40, 22050, 2}, {41, 44100, 2}, {48, 44100, 2}};
    for (const auto& f : formats) {
        const AudioFormat format = AudioFormat::forBitrate(f.kbps);
        EXPECT_EQ(format.sampleRate, f.rate) << f.kbps;
        EXPECT_EQ(format.channels, f.channels) << f.kbps;
    }
}

TEST(ClockTime, FormatsHoursMinutesSeconds) {
    // Hours do not wrap at a day and may take three digits: 360000 / 3600 = 100.
    const std::pair<int32_t, const char*> cases[] = {{0, "00:00:00"},    {59, "00:00:59"},
                                                     {60, "00:01:00"},   {3600, "01:00:00"},
                                                     {3725, "01:02:05"}, {360000, "100:00:00"}};
    for (const auto& [seconds, text] : cases) EXPECT_EQ(FormatClockTime(seconds), text);
}

TEST(PathPieces, SplitsOnTheLastSlashAndDot) {
    // The base name is empty when the file name has no dot or just a leading one. A file in the
    // root gives an empty directory, the same as a bare name.
    const struct {
        const char* path;
        const char* directory;
        const char* fileName;
        const char* baseName;
    } cases[] = {
        {"/home/u/video/holiday.avi", "/home/u/video", "holiday.avi", "holiday"},
        {"/home/u/video/my.trip.mpg", "/home/u/video", "my.trip.mpg", "my.trip"},
        {"/home/u/video/clip", "/home/u/video", "clip", ""},
        {"/home/u/.hidden", "/home/u", ".hidden", ""},
        {"clip.acf", "", "clip.acf", "clip"},
        {"/clip.acf", "", "clip.acf", "clip"},
        {"/my.clips/party", "/my.clips", "party", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(PathPieces::directoryOf(c.path), c.directory);
        EXPECT_EQ(PathPieces::fileNameOf(c.path), c.fileName);
        // The folder is removed first, so the dot in "/my.clips/party" does not count.
        EXPECT_EQ(PathPieces::baseNameOf(PathPieces::fileNameOf(c.path)), c.baseName);
    }
}

}  // namespace
