/*
 * Checks which job settings are refused, with which message and in which order, without encoding
 * anything. The fixture prepares a job that passes, and the cases change parts of it and read the
 * first complaint, where an empty text means accepted. Paths are checked before the remaining
 * settings, so a case about profiles or times needs good paths to get that far. The tests work on
 * real files, links and folders, because several rules depend on what a name leads to and not on
 * its text.
 */
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>

#include "job/JobInputValidator.h"
#include "tests/support/TempDir.h"

namespace {

class JobInputValidatorTest : public ::testing::Test {
protected:
    // The source holds plain text and still passes: these checks do not look at the content.
    void SetUp() override {
        writeFile(dir.file("source.avi"), "not really a video");
        settings.sourcePath = dir.file("source.avi");
        settings.outputPath = dir.file("out.acf");
    }

    // Builds a new validator on each call, so it sees the settings as the test has just changed
    // them. The remaining settings are looked at only when the paths are good.
    std::string firstIssue() const {
        JobInputValidator validator(settings);
        if (const auto paths = validator.checkPaths(); !paths) return paths.error().message;
        if (const auto rest = validator.checkRest(); !rest) return rest.error().message;
        return "";
    }

    TempDir dir;
    JobSettings settings;
};

TEST_F(JobInputValidatorTest, AcceptsAPlainJob) {
    EXPECT_EQ(firstIssue(), "");
}

TEST_F(JobInputValidatorTest, RefusesPathsInOrder) {
    const char* const kSourceAsOutput =
        "Output video file is the input video file: choose another output file";
    // A video whose name ends like an output's, and other names for it.
    writeFile(dir.file("video.acf"), "not really a video either");
    // Both links lead to the file video.acf under another name, so comparing the path texts would
    // not find them. The symbolic link's target is relative and is resolved from the link's own
    // folder.
    std::filesystem::create_hard_link(dir.file("video.acf"), dir.file("hard.acf"));
    std::filesystem::create_symlink("video.acf", dir.file("soft.acf"));
    // Must exist for "sub/../video.acf" to lead back to the video.
    std::filesystem::create_directory(dir.file("sub"));
    const struct {
        std::string source;
        std::string output;
        const char* message;
    } cases[] = {
        {"", "out.acf", "Input video file not found"},
        {"missing.avi", "out.acf", "Input video file not found"},
        {"source.avi", "nodir.acf", "Output dir not exist"},
        {"source.avi", "/nowhere/at/all/out.acf", "Output dir not exist"},
        {"source.avi", "out.ACF", "Invalid output file name: e.g. myvideo.acf"},
        {"source.avi", "out", "Invalid output file name: e.g. myvideo.acf"},
        {"source.avi", "a(1).acf", "Output Video Name contains illegal characters"},
        {"source.avi", "a[2].acf", "Output Video Name contains illegal characters"},
        {"source.avi", "a-b_c d].acf", ""},
        // The finished job is renamed over its output: never over its source.
        {"video.acf", "video.acf", kSourceAsOutput},
        {"video.acf", "sub/../video.acf", kSourceAsOutput},
        {"video.acf", "hard.acf", kSourceAsOutput},
        {"video.acf", "soft.acf", kSourceAsOutput},
        {"soft.acf", "video.acf", kSourceAsOutput},
        {"video.acf", "other.acf", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source + " -> " + c.output);
        // An empty source stays empty; joined with the folder it would be a different case.
        settings.sourcePath = c.source.empty() ? "" : dir.file(c.source);
        // Absolute paths are used as they stand. "nodir.acf" also stays bare, so it has no folder
        // part at all, which is what that row is about.
        settings.outputPath = c.output.find('/') == 0   ? c.output
                              : c.output == "nodir.acf" ? c.output
                                                        : dir.file(c.output);
        EXPECT_EQ(firstIssue(), c.message);
    }
}

TEST_F(JobInputValidatorTest, IllegalCharacterStyleIsAPlainMessage) {
    settings.outputPath = dir.file("a^b.acf");
    const auto paths = JobInputValidator(settings).checkPaths();
    // Stops the test here on success, because there would be no error to read below.
    ASSERT_FALSE(paths);
    EXPECT_EQ(paths.error().style, ValidationIssue::Style::Message);
}

TEST_F(JobInputValidatorTest, AllowedBytes) {
    for (int c = 0; c < 256; ++c) {
        // Space, '-' to ';', letters, '\', ']' and '_' are allowed. So are the bytes from 0x80 up,
        // which lets UTF-8 names through; where char is signed these arrive as negative values.
        const bool refused = c <= 0x1F || (c >= 0x21 && c <= 0x2C) || (c >= 0x3C && c <= 0x40) ||
                             c == '[' || c == '^' || c == '`' || (c >= 0x7B && c <= 0x7F);
        EXPECT_EQ(JobInputValidator::hasOnlyAllowedCharacters(std::string(1, char(c))), !refused)
            << c;
    }
}

TEST_F(JobInputValidatorTest, RefusesSettingsInOrder) {
    // The limit comes from milliseconds in a signed 32-bit field, which holds up to 2147483647:
    // 2147483 s gives 2147483000 and fits, 2147484 s gives 2147484000 and does not. An end of 0
    // means no end, so 10..0 passes while 10..5 and 10..10 are refused. Empty texts and leading
    // zeros are accepted.
    const struct {
        std::array<bool, 3> profiles;
        const char* start;
        const char* end;
        const char* message;
    } cases[] = {
        {{false, false, false},
         "0",
         "0",
         "Please check Modem, LoFi or HiFi stream in the Settings panel"},
        {{true, false, false}, "1.5", "0", "Start Time: only integer value"},
        {{true, false, false}, "-1", "0", "Start Time: only integer value"},
        {{true, false, false}, "0", "12a", "End Time: only integer value"},
        // Whole seconds whose milliseconds no longer fit the file's 32-bit fields.
        {{true, false, false}, "0", "2147483", ""},
        {{true, false, false}, "0", "2147484", "End Time: only integer value"},
        {{true, false, false}, "2147484", "0", "Start Time: only integer value"},
        {{true, false, false}, "0", "99999999999999999999999", "End Time: only integer value"},
        {{true, false, false}, "10", "5", "Start time or End time incorrect"},
        {{true, false, false}, "10", "10", "Start time or End time incorrect"},
        {{true, false, false}, "10", "0", ""},
        {{false, false, true}, "0042", "50", ""},
        {{true, true, true}, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + ".." + c.end);
        settings.profiles = c.profiles;
        settings.startTimeText = c.start;
        settings.endTimeText = c.end;
        EXPECT_EQ(firstIssue(), c.message);
    }
}

// The existing output is replaced only by a finished job, so checking must not touch it, nor
// leave a file of its own, not even for a moment: a program killed during the check would leave
// that file behind.
TEST_F(JobInputValidatorTest, WritabilityCheckLeavesTheFolderAsItWas) {
    writeFile(settings.outputPath, "old output");
    // Non-blocking, so that reading an empty queue returns an error at once instead of waiting for
    // an event.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Added after the source and the old output were written, so their own creation is not
    // recorded.
    ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_CREATE), 0);
    JobInputValidator validator(settings);
    EXPECT_TRUE(validator.outputExists());
    settings.profiles = {false, false, false};
    EXPECT_EQ(firstIssue(), "Please check Modem, LoFi or HiFi stream in the Settings panel");
    EXPECT_EQ(readFile(settings.outputPath), "old output");
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 2u);  // the source and the old output
    char events[4096];
    // A negative result means that no event was queued. This also catches a file that was made and
    // removed again, which the count above would miss.
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "a name was made in the folder";
    ::close(watch);
}

TEST_F(JobInputValidatorTest, UnwritableOutputIsRefused) {
    // A folder where the file should be: no file can be renamed over it, even by root.
    settings.outputPath = dir.file("taken.acf");
    std::filesystem::create_directory(settings.outputPath);
    EXPECT_EQ(firstIssue(), "Unable to open output video file. (permission, writeable, ...)");
}

}  // namespace
