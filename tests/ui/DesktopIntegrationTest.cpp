/*
 * Tests how the main window takes dropped files and how it announces the end of a job, without a
 * desktop taking part. Drops call a control's drop target directly, and job endings are passed to
 * NotifyJobEnd without a job being run. What the window would show is read back from the
 * presenter's lists of messages and notifications.
 */
#include <gtest/gtest.h>
#include <wx/dnd.h>

#include <filesystem>

#include "tests/support/SourceClips.h"
#include "tests/support/TempDir.h"
#include "tests/ui/WindowTestSupport.h"

namespace {

bool drop(wxWindow* window, const wxArrayString& paths) {
    auto* target = dynamic_cast<wxFileDropTarget*>(window->GetDropTarget());
    // EXPECT_NE records a failure but does not leave the function, so the return still guards
    // against null. A missing drop target therefore fails the test even where a refused drop is
    // expected.
    EXPECT_NE(target, nullptr);
    return target && target->OnDropFiles(10, 10, paths);
}

TEST(DropOnTheWindow, ADroppedFileBecomesTheSourceAndIsProbed) {
    PresenterScope presenter;
    WindowUnderTest window;
    TempDir folder;
    const std::string clip = clips::avi();
    const std::filesystem::path clipPath(clip);

    // Dropped on the window itself, together with a folder that is skipped.
    wxArrayString paths;
    // The folder comes first, so taking the first path of the list would not be enough to pass.
    paths.Add(folder.path());
    paths.Add(clip);
    EXPECT_TRUE(drop(window.get(), paths));
    window.settle();
    EXPECT_EQ(window.text(ID_INPUT_PATH), clip);
    // With no output chosen yet, the proposal lies beside the source: /a/clip.avi gives
    // /a/clip.acf.
    EXPECT_EQ(window.text(ID_OUTPUT_PATH),
              (clipPath.parent_path() / clipPath.stem()).string() + ".acf");
    EXPECT_EQ(window.text(ID_WIDTH), "320");
    EXPECT_EQ(window.text(ID_SAMPLE_RATE), "44100");
    EXPECT_TRUE(window.control<wxButton>(ID_ENCODE)->IsEnabled());
    // The list is not cleared in this test, so the single message counted after the second drop
    // must come from that drop.
    EXPECT_TRUE(presenter->messages.empty());

    // Dropped on the output field: the output keeps its folder, as with Browse.
    window.setText(ID_OUTPUT_PATH, folder.file("old.acf"));
    const std::string audioOnly = clips::audioOnly();
    // A drop on the output field still sets the source. The output keeps its folder and takes the
    // new source's name, so old.acf becomes src-audio-only.acf.
    EXPECT_TRUE(drop(window.control<wxTextCtrl>(ID_OUTPUT_PATH), wxArrayString(1, audioOnly)));
    window.settle();
    EXPECT_EQ(window.text(ID_INPUT_PATH), audioOnly);
    EXPECT_EQ(window.text(ID_OUTPUT_PATH), folder.file("src-audio-only.acf"));
    // Probed and refused with the window's own message.
    ASSERT_EQ(presenter->messages.size(), 1u);
    EXPECT_TRUE(presenter->messages[0].text.StartsWith("Unable to find any audio/video codec."));
    EXPECT_FALSE(window.control<wxButton>(ID_ENCODE)->IsEnabled());

    // Nothing that is a file: nothing changes.
    EXPECT_FALSE(drop(window.control<wxTextCtrl>(ID_INPUT_PATH),
                      wxArrayString(1, folder.file("missing.avi"))));
    // Settling first gives an unwanted change time to show; the source must still be the one from
    // the drop before.
    window.settle();
    EXPECT_EQ(window.text(ID_INPUT_PATH), audioOnly);
}

TEST(JobEndNotification, OnlyWhenTheWindowIsNotFocusedAndSaysHowTheJobEnded) {
    PresenterScope presenter;
    WindowUnderTest window;
    // Nothing is written to this path. It supplies the name in the finished text, which shows
    // holiday.acf without its folder.
    window.setText(ID_OUTPUT_PATH, "/videos/holiday.acf");
    const struct {
        ContainerWriter::Result result;
        const char* reason;
        // Focus is passed in as an argument, so the result does not depend on which window really
        // has it.
        bool focused;
        const char* text;  // nullptr: no notification
        MessagePresenter::Icon icon;
    } cases[] = {
        {ContainerWriter::Result::Finished, "", true, nullptr, MessagePresenter::Icon::None},
        {ContainerWriter::Result::Failed, "disk full", true, nullptr, MessagePresenter::Icon::None},
        {ContainerWriter::Result::Finished, "", false, "Finished encoding holiday.acf",
         MessagePresenter::Icon::Information},
        {ContainerWriter::Result::Cancelled, "", false, "Encoding Canceled",
         MessagePresenter::Icon::Information},
        {ContainerWriter::Result::Failed, "cannot write /videos/holiday.acf: No space left", false,
         "Encoding failed: cannot write /videos/holiday.acf: No space left",
         MessagePresenter::Icon::Error},
    };
    for (const auto& c : cases) {
        // The trace needs a string, and text is null in the cases that expect no notification.
        SCOPED_TRACE(c.text ? c.text : "focused");
        // All cases share one presenter; without this the count of exactly one would include
        // earlier cases.
        presenter->notifications.clear();
        window->NotifyJobEnd(c.result, c.reason, c.focused);
        if (!c.text) {
            EXPECT_TRUE(presenter->notifications.empty());
            continue;
        }
        ASSERT_EQ(presenter->notifications.size(), 1u);
        EXPECT_EQ(presenter->notifications[0].caption, "Ardentcast Home Edition");
        EXPECT_EQ(presenter->notifications[0].text, c.text);
        EXPECT_EQ(presenter->notifications[0].icon, c.icon);
    }
    // No message box comes with it: the outcome's own box follows as before.
    EXPECT_TRUE(presenter->messages.empty());
}

}  // namespace
