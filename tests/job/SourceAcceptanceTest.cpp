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
        bool accepted;
    } cases[] = {
        {"accept-plain.avi",
         std::string("-f lavfi -i testsrc2=size=160x120:rate=10:duration=1 ") + kSine +
             "-c:v mpeg4 -c:a libmp3lame",
         true},
        {"accept-audio-only.mp3", std::string(kSine) + "-c:a libmp3lame", false},
        {"accept-video-only.avi", "-f lavfi -i testsrc2=size=160x120:rate=10:duration=1 -c:v mpeg4",
         false},
        // Nothing is left of an 8-row picture once it is cropped to the 16-row alignment.
        {"accept-flat.avi",
         std::string("-f lavfi -i testsrc2=size=160x8:rate=10:duration=1 ") + kSine +
             "-c:v mpeg4 -c:a libmp3lame",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SourceMediaInfo info(testMedia(c.name, c.arguments));
        EXPECT_EQ(SourceAcceptance::accepts(info), c.accepted);
    }
}

TEST(SourceAcceptance, RefusesAFileThatIsNotAVideo) {
    TempDir dir;
    writeFile(dir.file("notes.avi"), "just some text, not a video at all\n");
    SourceMediaInfo info(dir.file("notes.avi"));
    EXPECT_FALSE(SourceAcceptance::accepts(info));
    EXPECT_EQ(SourceAcceptance::refusalMessage(),
              "Unable to find any audio/video codec.\n\n"
              "Perhaps an appropriate audio/video codec is not present in the system.\n\n"
              "Try to download it by visiting the appropriate website.\n");
}

}  // namespace
