/*
 * Checks helpers used around the main window, mostly with tables of inputs and expected results:
 * the test for whole numbers, the proposed output path and the search for the program's folder.
 * That search depends on the environment and on files, so its test sets variables for its own
 * scope and puts its programs in a temporary folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "report/ClockTime.h"
#include "tests/support/TempDir.h"
#include "tests/ui/ScriptedPresenter.h"
#include "ui/DesktopUtilities.h"
#include "ui/OutputProposal.h"

namespace {

TEST(IsIntegerText, AcceptsDigitsOnlyAndExplainsRefusals) {
    struct Case {
        const char* label;
        const char* value;
        bool accepted;
    };
    // Empty text is accepted. Signs, spaces and decimal points are refused, so -1 and +3 fail
    // although they are integers.
    const Case cases[] = {
        {"Start Time:", "0042", true}, {"Start Time:", "", true},    {"End Time:", "12a", false},
        {"Start Time:", "1.5", false}, {"Start Time:", "-1", false}, {"End Time:", " 7", false},
        {"End Time:", "+3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // A new presenter for each case starts with an empty list, so a refusal must produce
        // exactly one message of its own.
        PresenterScope presenter;
        EXPECT_EQ(IsIntegerText(c.label, c.value), c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(presenter->messages.empty());
        } else {
            ASSERT_EQ(presenter->messages.size(), 1u);
            const auto& shown = presenter->messages[0];
            EXPECT_EQ(shown.text, wxString(c.label) + " only integer value");
            EXPECT_EQ(shown.caption, "Message");
            EXPECT_EQ(shown.parent, nullptr);
        }
    }
}

TEST(ProposeOutputPath, NamesTheOutputAfterTheSource) {
    struct Case {
        const char* source;
        const char* currentOutput;
        const char* proposal;
    };
    // The last extension is replaced, so my.trip.mpg gives my.trip.acf. The folder comes from the
    // current output if there is one, otherwise from the source.
    const Case cases[] = {
        {"/home/u/video/holiday.avi", "", "/home/u/video/holiday.acf"},
        {"/home/u/video/holiday.avi", "/out/old.acf", "/out/holiday.acf"},
        {"/home/u/video/my.trip.mpg", "", "/home/u/video/my.trip.acf"},
        {"/home/u/video/clip", "", "/home/u/video/.acf"},
        {"/home/u/video/CLIP.MP4", "/out/sub/x", "/out/sub/CLIP.acf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProposeOutputPath(c.source, c.currentOutput), c.proposal) << c.source;
    }
}

// Sets an environment variable for one scope.
class EnvironmentValue {
public:
    EnvironmentValue(const char* name, const std::string& value) : name_(name) {
        // The old value is copied because setenv may change the storage getenv points to.
        // hadValue_ tells a variable that was set but empty from one that was not set, so the
        // destructor can restore either.
        if (const char* old = std::getenv(name)) old_ = old, hadValue_ = true;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvironmentValue() {
        if (hadValue_) {
            ::setenv(name_, old_.c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive this object, as a string literal does.
    const char* name_;
    std::string old_;
    bool hadValue_ = false;
};

TEST(FindApplicationDirectory, TriesVariableAbsolutePathWorkingDirectoryThenPath) {
    TempDir folder;
    const std::string bin = folder.file("bin");
    const std::string work = folder.file("work");
    ::mkdir(bin.c_str(), 0755);
    ::mkdir(work.c_str(), 0755);
    writeFile(bin + "/ardentcast", "#!/bin/sh\n");
    ::chmod((bin + "/ardentcast").c_str(), 0755);
    ::mkdir((work + "/build").c_str(), 0755);
    writeFile(work + "/build/ardentcast", "");

    // The first folder does not exist, so the search has to go on past it to reach bin.
    EnvironmentValue path("PATH", "/nonexistent:" + bin + ":/usr/bin");
    EnvironmentValue variable("ARDENTCAST_TEST_HOME", "/opt/ardentcast");

    // The variable wins although the program is also on PATH, and its value comes back unchanged.
    EXPECT_EQ(FindApplicationDirectory("ardentcast", work, "ARDENTCAST_TEST_HOME"),
              "/opt/ardentcast");
    EXPECT_EQ(FindApplicationDirectory("/usr/lib/ardentcast/ardentcast", work, ""),
              "/usr/lib/ardentcast");
    EXPECT_EQ(FindApplicationDirectory("build/ardentcast", work, ""), work + "/build");
    // A slash at the end of the working directory must not end up doubled in the result.
    EXPECT_EQ(FindApplicationDirectory("build/ardentcast", work + "/", ""), work + "/build");
    // An unset variable is passed over, and the bare name is then found through PATH.
    EXPECT_EQ(FindApplicationDirectory("ardentcast", work, "ARDENTCAST_UNSET_VARIABLE"), bin);
    EXPECT_EQ(FindApplicationDirectory("no-such-program", work, ""), "");
}

TEST(FindApplicationDirectory, ProgramDirectoryIsTheRunningExecutables) {
    // Holds only while the test program itself is built directly into ARDENTCAST_BUILD_DIR.
    EXPECT_EQ(ProgramDirectory(), ARDENTCAST_BUILD_DIR);
}

}  // namespace
