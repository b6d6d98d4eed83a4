/*
 * Drives the main window through its source and output path fields and checks what the user would
 * see: the probed properties, the state of the Encode button, the proposed output path and the
 * messages. Each test declares its PresenterScope before its WindowUnderTest, so dialogs are
 * answered and recorded by the test and the window is destroyed first. setText and click return
 * once the window has come to rest, so expectations can follow directly; the test of overlapping
 * probes sets the field itself and settles afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "job/SourceAcceptance.h"
#include "tests/support/SourceClips.h"
#include "tests/support/TempDir.h"
#include "tests/ui/WindowTestSupport.h"

namespace {

TEST(SourceSelection, ShowsWhatTheSourceHolds) {
    struct Case {
        std::string path;
        const char* width;
        const char* height;
        const char* duration;
        const char* fps;
        const char* channels;
        const char* sampleRate;
    };
    const Case cases[] = {
        {clips::avi(), "320", "240", "00:00:02", "25.00", "Stereo", "44100"},
        {clips::monoMp4(), "352", "288", "00:00:02", "30.00", "Mono", "22050"},
    };
    PresenterScope presenter;
    WindowUnderTest window;
    // One window serves both rows, so the second also shows that a later source replaces the
    // earlier values: the width goes from 320 to 352 and the channels from Stereo to Mono.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        window.setText(ID_INPUT_PATH, c.path);
        EXPECT_EQ(window.text(ID_WIDTH), c.width);
        EXPECT_EQ(window.text(ID_HEIGHT), c.height);
        EXPECT_EQ(window.text(ID_DURATION), c.duration);
        EXPECT_EQ(window.text(ID_FPS), c.fps);
        EXPECT_EQ(window.text(ID_CHANNELS), c.channels);
        EXPECT_EQ(window.text(ID_SAMPLE_RATE), c.sampleRate);
        EXPECT_TRUE(window.control<wxButton>(ID_ENCODE)->IsEnabled());
        EXPECT_EQ(window->CurrentSettings().sourcePath, c.path);
    }
    EXPECT_TRUE(presenter->messages.empty());
}

TEST(SourceSelection, RefusesASourceWithoutVideo) {
    PresenterScope presenter;
    WindowUnderTest window;
    window.setText(ID_INPUT_PATH, clips::audioOnly());

    // Fatal on purpose: the next line indexes the list, which must not be empty by then.
    ASSERT_EQ(presenter->messages.size(), 1u);
    const auto& shown = presenter->messages[0];
    EXPECT_EQ(shown.text,
              "Unable to find any audio/video codec.\n\n"
              "Perhaps an appropriate audio/video codec is not present in the system.\n\n"
              "Try to download it by visiting the appropriate website.\n");
    EXPECT_EQ(shown.caption, "Ardentcast Home Edition");
    EXPECT_EQ(shown.icon, MessagePresenter::Icon::Information);
    EXPECT_EQ(shown.parent, window.get());
    EXPECT_FALSE(window.control<wxButton>(ID_ENCODE)->IsEnabled());
    EXPECT_EQ(window.text(ID_WIDTH), "0");
    EXPECT_EQ(window.text(ID_HEIGHT), "0");

    // A usable source enables it again.
    window.setText(ID_INPUT_PATH, clips::avi());
    EXPECT_TRUE(window.control<wxButton>(ID_ENCODE)->IsEnabled());
}

// Sources chosen one after the other faster than they are probed: whichever probe ends first,
// the window shows the one chosen last.
TEST(SourceSelection, ShowsTheSourceChosenLastHoweverItsProbesEnd) {
    struct Case {
        std::vector<std::string> chosen;
        const char* width;
    };
    // The last row puts a file without video in the middle. Its refusal would add a message, so
    // the empty list at the end shows that a source chosen over reports nothing.
    const Case cases[] = {
        {{clips::avi(), clips::widescreen()}, "640"},
        {{clips::widescreen(), clips::avi()}, "320"},
        {{clips::widescreen(), clips::audioOnly(), clips::avi()}, "320"},
    };
    PresenterScope presenter;
    WindowUnderTest window;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen.back());
        for (const std::string& path : c.chosen) {
            // Unlike setText, this does not settle. SetValue sends the text event, and the next
            // path follows while the probe of this one may still be running.
            window.control<wxTextCtrl>(ID_INPUT_PATH)->SetValue(wxString::FromUTF8(path.c_str()));
        }
        window.settle();
        EXPECT_EQ(window.text(ID_WIDTH), c.width);
        EXPECT_TRUE(window.control<wxButton>(ID_ENCODE)->IsEnabled());
    }
    EXPECT_TRUE(presenter->messages.empty()) << "no refusal of a source chosen over";
}

TEST(SourceSelection, IgnoresPathsThatNameNoFile) {
    PresenterScope presenter;
    WindowUnderTest window;
    window.setText(ID_INPUT_PATH, clips::avi());
    TempDir folder;
    // A missing file, a folder and an empty text. After each the width stays at the 320 of the
    // last usable source.
    for (const std::string& path : {folder.file("missing.avi"), folder.path(), std::string()}) {
        window.setText(ID_INPUT_PATH, path);
        EXPECT_EQ(window.text(ID_WIDTH), "320") << path;
        EXPECT_TRUE(window.control<wxButton>(ID_ENCODE)->IsEnabled());
    }
    EXPECT_TRUE(presenter->messages.empty());
}

TEST(SourceSelection, BrowsingProposesTheOutputPath) {
    PresenterScope presenter;
    WindowUnderTest window;
    const std::string clip = clips::avi();
    const std::string folder = clip.substr(0, clip.rfind('/'));

    presenter->chosenFile = wxString::FromUTF8(clip.c_str());
    window.click(ID_INPUT_BROWSE);
    EXPECT_EQ(window.text(ID_INPUT_PATH), clip);
    // The proposal lands beside the source, with the source's base name and the extension acf.
    EXPECT_EQ(window.text(ID_OUTPUT_PATH), folder + "/src-avi.acf");
    EXPECT_EQ(window.text(ID_WIDTH), "320") << "the source was probed";
    ASSERT_EQ(presenter->chooserMessages.size(), 1u);
    EXPECT_EQ(presenter->chooserMessages[0], "Choose your video source file name ");
    // The first chooser opens in the home directory; the second one, below, opens in the folder of
    // the source already named.
    EXPECT_EQ(presenter->chooserDirectories[0], wxGetHomeDir());
    // Where patterns are matched by case, as on Linux, a filter needs both spellings to list files
    // named either way.
    EXPECT_TRUE(presenter->chooserFilters[0].Contains("*.MP4"));
    EXPECT_TRUE(presenter->chooserFilters[0].Contains("*.mp4"));

    // A chosen output folder is kept; only the file name follows the source.
    window.setText(ID_OUTPUT_PATH, "/srv/out/old.acf");
    // The presenter still hands over the same clip, so /srv/out/old.acf keeps its folder and
    // old.acf turns into src-avi.acf.
    window.click(ID_INPUT_BROWSE);
    EXPECT_EQ(window.text(ID_OUTPUT_PATH), "/srv/out/src-avi.acf");
    EXPECT_EQ(presenter->chooserDirectories[1], folder);

    // Cancelling the chooser changes nothing.
    presenter->chosenFile.clear();
    // An empty chosenFile plays the part of a cancelled chooser, so both fields must keep the
    // texts of the step before.
    window.click(ID_INPUT_BROWSE);
    EXPECT_EQ(window.text(ID_INPUT_PATH), clip);
    EXPECT_EQ(window.text(ID_OUTPUT_PATH), "/srv/out/src-avi.acf");
}

TEST(SourceSelection, BrowsingForTheOutputTakesThePathAsChosen) {
    PresenterScope presenter;
    WindowUnderTest window;
    presenter->chosenFile = "/srv/out/new-name";
    window.click(ID_OUTPUT_BROWSE);
    // No extension is added to the chosen name.
    EXPECT_EQ(window.text(ID_OUTPUT_PATH), "/srv/out/new-name");
    ASSERT_EQ(presenter->chooserMessages.size(), 1u);
    EXPECT_EQ(presenter->chooserMessages[0], "Set your video output file name");
    EXPECT_EQ(presenter->chooserFilters[0], "Ardentcast files (acf)|*.acf");
    EXPECT_TRUE(presenter->chooserForSaving[0]) << "a new file name can be typed";

    presenter->chosenFile = "/elsewhere/b.acf";
    window.click(ID_OUTPUT_BROWSE);
    // The second chooser starts in the folder of the path now in the field.
    EXPECT_EQ(presenter->chooserDirectories[1], "/srv/out");
    EXPECT_EQ(window.text(ID_OUTPUT_PATH), "/elsewhere/b.acf");
}

}  // namespace
