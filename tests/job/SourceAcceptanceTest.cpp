#include <gtest/gtest.h>

#include "job/SourceAcceptance.h"
#include "source/SourceMediaInfo.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMedia.h"

namespace {

const char* kSine = "-f lavfi -i sine=frequency=440:sample_rate=22050:duration=1 ";

TEST(SourceAcceptance, NeedsBothStreamsDecodableAndAUsablePicture) {
    const struct {
        const char* name;
        std::string arguments;
        const char* refusal;  // its code; "" when accepted
    } cases[] = {
        {"accept-plain.avi",
         std::string("-f lavfi -i testsrc2=size=160x120:rate=10:duration=1 ") + kSine +
             "-c:v mpeg4 -c:a libmp3lame",
         ""},
        {"accept-audio-only.mp3", std::string(kSine) + "-c:a libmp3lame", "no-video-track"},
        {"accept-video-only.avi", "-f lavfi -i testsrc2=size=160x120:rate=10:duration=1 -c:v mpeg4",
         "no-audio-track"},
        // Nothing is left of an 8-row picture once it is cropped to the 16-row alignment.
        {"accept-flat.avi",
         std::string("-f lavfi -i testsrc2=size=160x8:rate=10:duration=1 ") + kSine +
             "-c:v mpeg4 -c:a libmp3lame",
         "picture-too-small"},
        // Two sound tracks and two pictures: more than can be read.
        {"accept-four-streams.mkv",
         std::string("-f lavfi -i testsrc2=size=160x120:rate=10:duration=1 ") + kSine + kSine +
             "-f lavfi -i testsrc2=size=160x120:rate=10:duration=1 "
             "-map 0 -map 1 -map 2 -map 3 -c:v mpeg4 -c:a libvorbis",
         "too-many-streams"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SourceMediaInfo info(testMedia(c.name, c.arguments));
        const std::string refusal = c.refusal;
        EXPECT_EQ(SourceAcceptance::accepts(info), refusal.empty());
        EXPECT_EQ(SourceAcceptance::refusalCode(SourceAcceptance::refusalOf(info)), refusal);
        EXPECT_EQ(SourceAcceptance::refusalReason(info).empty(), refusal.empty());
    }
}

TEST(SourceAcceptance, RefusesAFileThatIsNotAVideo) {
    TempDir dir;
    writeFile(dir.file("notes.avi"), "just some text, not a video at all\n");
    SourceMediaInfo info(dir.file("notes.avi"));
    EXPECT_FALSE(SourceAcceptance::accepts(info));
    EXPECT_EQ(SourceAcceptance::refusalOf(info), SourceAcceptance::Refusal::NotMedia);
    EXPECT_NE(SourceAcceptance::refusalReason(info).find("not a media file"), std::string::npos);
    EXPECT_EQ(SourceAcceptance::refusalMessage(),
              "Unable to find any audio/video codec.\n\n"
              "Perhaps an appropriate audio/video codec is not present in the system.\n\n"
              "Try to download it by visiting the appropriate website.\n");
}

// Flags a probe sets for files that cannot be made with the ffmpeg command (a missing decoder).
class ProbedFlags : public SourceMediaInfo {
public:
    ProbedFlags(bool rendersCompletely, bool videoNotRendered, bool audioNotRendered) {
        probed_ = hasVideo_ = hasAudio_ = true;
        width_ = 320;
        height_ = 240;
        rendersCompletely_ = rendersCompletely;
        videoNotRendered_ = videoNotRendered;
        audioNotRendered_ = audioNotRendered;
        if (!rendersCompletely) failureReason_ = "no decoder for the test's stream";
    }
};

TEST(SourceAcceptance, NamesTheHalfThatCannotBeDecoded) {
    using Refusal = SourceAcceptance::Refusal;
    const struct {
        bool complete, videoNot, audioNot;
        Refusal refusal;
        const char* words;
    } cases[] = {
        {true, false, false, Refusal::None, ""},
        {false, true, false, Refusal::VideoUndecodable, "the video cannot be decoded"},
        {false, false, true, Refusal::AudioUndecodable, "the sound cannot be decoded"},
        {false, false, false, Refusal::NothingDecodable,
         "neither the video nor the sound can be decoded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        const ProbedFlags info(c.complete, c.videoNot, c.audioNot);
        EXPECT_EQ(SourceAcceptance::refusalOf(info), c.refusal);
        const std::string reason = SourceAcceptance::refusalReason(info);
        EXPECT_EQ(reason.rfind(c.words, 0), 0u) << reason;
        if (c.refusal != Refusal::None) {
            EXPECT_NE(reason.find("no decoder for the test's stream"), std::string::npos);
        }
    }
}

}  // namespace
