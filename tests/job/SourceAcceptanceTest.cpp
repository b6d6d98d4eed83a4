/*
 * Checks which sources a job takes and how a refusal is worded. Real clips go through a
 * SourceMediaInfo probe first, and the rules are then asked about the result. Cases no clip can
 * produce use a subclass that fills in the probe's fields by hand. The refusal value, its code and
 * its reason text are compared for the same source, so they have to change together.
 */
#include <gtest/gtest.h>

#include "job/SourceAcceptance.h"
#include "source/SourceMediaInfo.h"
#include "tests/support/SourceClips.h"
#include "tests/support/TempDir.h"

namespace {

TEST(SourceAcceptance, NeedsBothStreamsDecodableAndAUsablePicture) {
    const struct {
        const char* name;
        std::string clip;
        const char* refusal;  // its code; "" when accepted
    } cases[] = {
        {"plain", clips::small(), ""},
        {"audio only", clips::audioOnly(), "no-video-track"},
        {"video only", clips::videoOnly(), "no-audio-track"},
        // Nothing is left of an 8-row picture once it is cropped to the 16-row alignment.
        {"flat", clips::flat(), "picture-too-small"},
        // Three sound tracks and a picture: more than can be read.
        {"four streams", clips::fourStreams(), "too-many-streams"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SourceMediaInfo info(c.clip);
        // An empty code stands for acceptance, so this one string gives the expected answer for
        // all three checks below.
        const std::string refusal = c.refusal;
        EXPECT_EQ(SourceAcceptance::accepts(info), refusal.empty());
        EXPECT_EQ(SourceAcceptance::refusalCode(SourceAcceptance::refusalOf(info)), refusal);
        EXPECT_EQ(SourceAcceptance::refusalReason(info).empty(), refusal.empty());
    }
}

TEST(SourceAcceptance, RefusesAFileThatIsNotAVideo) {
    TempDir dir;
    // The name ends in .avi but the content is plain text, so the refusal has to come from what
    // the probe finds inside.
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
    // The base's fields are assigned in the body because a derived class cannot name them in its
    // initializer list. Both tracks are present and 320 by 240 is big enough, which leaves the
    // three flags to decide the outcome.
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
    // A flag singles out the one half that fails. Incomplete with neither flag set, as in the last
    // row, means both halves fail.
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
        // Searching backwards from position 0 can match only at the very start, so the reason must
        // begin with these words.
        EXPECT_EQ(reason.rfind(c.words, 0), 0u) << reason;
        // The probe's own failure text must also appear in the reason, and it is set only for
        // incomplete sources.
        if (c.refusal != Refusal::None) {
            EXPECT_NE(reason.find("no decoder for the test's stream"), std::string::npos);
        }
    }
}

}  // namespace
