/*
 * Clicks Encode with settings that must not lead to a job and checks the questions asked, the one
 * message shown, if any, and that the window stays idle. Each row of the table fills the fields of
 * a new window, and the presenter answers in place of the user. The start question comes before
 * the checks; the question about overwriting follows where the output exists.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/SourceClips.h"
#include "tests/support/TempDir.h"
#include "tests/ui/WindowTestSupport.h"

namespace {

using Icon = MessagePresenter::Icon;

// The rows below are filled by position, so a field added in the middle shifts the values of every
// row. Trailing fields with a default, such as plainMessage, may be left out.
struct ValidationCase {
    const char* name;
    bool emptyInput = false;
    std::string outputName;  // inside the temporary folder unless absolute or bare
    bool outputExists = false;
    bool overwriteAnswer = false;
    bool noProfile = false;
    const char* start = "0";
    const char* end = "0";
    const char* message;        // nullptr: no message after the questions
    bool plainMessage = false;  // caption "Message", no parent, no icon
};

TEST(Validation, RefusesBadInputInOrderWithItsMessage) {
    // A row has to pass the checks that come before the one it is about. "clip.ACF" is refused
    // because the extension is compared by case, 10 to 5 because the range runs backwards, and 1.5
    // because it is not a whole number.
    const ValidationCase cases[] = {
        {"empty input", true, "out.acf", false, false, false, "0", "0",
         "Input video file not found"},
        {"upper-case extension", false, "clip.ACF", false, false, false, "0", "0",
         "Invalid output file name: e.g. myvideo.acf"},
        {"no directory", false, "=clip.acf", false, false, false, "0", "0", "Output dir not exist"},
        {"parenthesis", false, "a(1).acf", false, false, false, "0", "0",
         "Output Video Name contains illegal characters", true},
        {"opening bracket in a folder", false, "clips[2]/a.acf", false, false, false, "0", "0",
         "Output Video Name contains illegal characters", true},
        {"existing output kept", false, "old.acf", true, false, false, "0", "0", nullptr},
        {"existing output, no profile", false, "old.acf", true, true, true, "0", "0",
         "Please check Modem, LoFi or HiFi stream in the Settings panel"},
        {"start after end", false, "out.acf", false, false, false, "10", "5",
         "Start time or End time incorrect"},
        {"fractional start", false, "out.acf", false, false, false, "1.5", "0",
         "Start Time: only integer value", true},
        {"fractional end", false, "out.acf", false, false, false, "0", "2.5",
         "End Time: only integer value", true},
    };
    const std::string clip = clips::small();

    for (const ValidationCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        ::mkdir(folder.file("clips[2]").c_str(), 0755);
        std::string output = c.outputName;
        // A leading '=' marks a name to use as it stands: "=clip.acf" gives "clip.acf" without a
        // folder, while "out.acf" becomes a path inside the temporary folder.
        if (output[0] == '=') {
            output = output.substr(1);
        } else {
            output = folder.file(output);
        }
        if (c.outputExists) writeFile(output, "earlier job");

        // Made anew for each row, so no text or check box carries over. The folder is declared
        // earlier and therefore outlives the window.
        PresenterScope presenter;
        WindowUnderTest window;
        window.setText(ID_INPUT_PATH, c.emptyInput ? "" : clip);
        window.setText(ID_OUTPUT_PATH, output);
        window.setText(ID_START_TIME, c.start);
        window.setText(ID_END_TIME, c.end);
        if (c.noProfile) {
            for (int id : {ID_MODEM, ID_LOFI, ID_HIFI}) window.setChecked(id, false);
        }
        // Drops whatever filling in the fields has brought up, so the counts below cover the click
        // alone.
        presenter->clear();
        presenter->answer = [&](const wxString& question) {
            // The overwrite question gets the row's own answer: no ends "existing output kept"
            // without a message, yes takes "existing output, no profile" on to the profile check.
            return question == "Start encoding ?" ? true : c.overwriteAnswer;
        };

        window.click(ID_ENCODE);

        std::vector<wxString> expectedQuestions = {"Start encoding ?"};
        if (c.outputExists) {
            expectedQuestions.push_back("Output video file already exists: overwrite it ?");
        }
        // Comparing whole lists checks the order too, and rules out an overwrite question where no
        // file exists.
        EXPECT_EQ(presenter->questions, expectedQuestions);
        for (const wxString& caption : presenter->questionCaptions) {
            EXPECT_EQ(caption, "Ardentcast");
        }
        if (c.message) {
            ASSERT_EQ(presenter->messages.size(), 1u);
            const auto& shown = presenter->messages[0];
            EXPECT_EQ(shown.text, c.message);
            if (c.plainMessage) {
                EXPECT_EQ(shown.caption, "Message");
                EXPECT_EQ(shown.parent, nullptr);
            } else {
                EXPECT_EQ(shown.caption, "Ardentcast Home Edition");
                EXPECT_EQ(shown.icon, Icon::Error);
                EXPECT_EQ(shown.parent, window.get());
            }
        } else {
            EXPECT_TRUE(presenter->messages.empty());
        }
        // No job started: the window is idle and unchanged.
        EXPECT_EQ(window.label(ID_ENCODE), "Encode");
        // click has settled by now, so a job would already be over; the untouched status text
        // below is the better sign that none ran.
        EXPECT_FALSE(window->IsJobRunning());
        EXPECT_EQ(window.label(ID_STATUS), "Stream 0 of 0: Done 0 %");
        if (c.outputExists) {
            // Only a finished job replaces the file, whatever the answer.
            EXPECT_TRUE(fileExists(output));
        }
    }
}

TEST(Validation, StartQuestionAnsweredNoDoesNothing) {
    PresenterScope presenter;
    WindowUnderTest window;
    presenter->answer = [](const wxString&) { return false; };
    window.click(ID_ENCODE);
    EXPECT_EQ(presenter->questions, std::vector<wxString>{"Start encoding ?"});
    EXPECT_TRUE(presenter->messages.empty()) << "not even the input was checked";
}

}  // namespace
