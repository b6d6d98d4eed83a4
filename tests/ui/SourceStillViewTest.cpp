// The still of the source beside "Video Information": made while the window goes on, of the
// expected shape for a video, nothing for a file that gives no picture, and only ever the still
// of the latest source.

#include <gtest/gtest.h>
#include <wx/statbmp.h>
#include <wx/utils.h>

#include <chrono>

#include "tests/support/OldOutput.h"
#include "tests/support/SourceClips.h"
#include "tests/support/TempDir.h"
#include "tests/ui/WindowTestSupport.h"
#include "ui/SourceStillView.h"

namespace {

// The view once it has finished with the source it was given; the window's events keep running
// meanwhile, as they do for the user.
SourceStillView* settledStill(WindowUnderTest& window) {
    auto* view = dynamic_cast<SourceStillView*>(
        wxWindow::FindWindowByName(SourceStillView::kName, window.get()));
    EXPECT_NE(view, nullptr);
    if (!view) return nullptr;
    const auto deadline = std::chrono::steady_clock::now() + hangLimit;
    while (view->IsMakingStill() && std::chrono::steady_clock::now() < deadline) {
        wxMilliSleep(10);
        processPendingWork();
    }
    EXPECT_FALSE(view->IsMakingStill()) << "the still was never finished";
    return view;
}

TEST(SourceStillView, ShowsTheSourceScaledToFitBesideItsInformation) {
    struct Case {
        std::string path;
        const char* sourceWidth;
        int width, height;  // in the 96 × 72 box
    };
    const Case cases[] = {
        {clips::avi(), "320", 96, 72},
        {clips::widescreen(), "640", 96, 54},
        {clips::portrait(), "180", 41, 72},  // 40.5
    };
    PresenterScope presenter;
    WindowUnderTest window;
    const wxBitmap before = settledStill(window)->GetBitmap();
    EXPECT_FALSE(before.IsOk()) << "no still before a source is chosen";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        window.setText(ID_INPUT_PATH, c.path);
        EXPECT_EQ(window.text(ID_WIDTH), c.sourceWidth) << "the information comes first";
        SourceStillView* view = settledStill(window);
        ASSERT_TRUE(view->GetBitmap().IsOk());
        EXPECT_EQ(view->GetBitmap().GetWidth(), c.width);
        EXPECT_EQ(view->GetBitmap().GetHeight(), c.height);
        EXPECT_EQ(view->GetSize(), wxSize(SourceStillView::kWidth, SourceStillView::kHeight))
            << "the box keeps its size, so nothing else moves";
    }
    EXPECT_TRUE(presenter->messages.empty());
}

TEST(SourceStillView, ShowsNothingForAFileThatGivesNoPicture) {
    PresenterScope presenter;
    WindowUnderTest window;
    TempDir folder;
    writeFile(folder.file("notes.txt"), "Not a video: a shopping list.\nMilk\nBread\n");
    for (const std::string& path : {folder.file("notes.txt"), clips::audioOnly()}) {
        SCOPED_TRACE(path);
        window.setText(ID_INPUT_PATH, clips::avi());
        ASSERT_TRUE(settledStill(window)->GetBitmap().IsOk());
        window.setText(ID_INPUT_PATH, path);
        EXPECT_FALSE(settledStill(window)->GetBitmap().IsOk());
    }
    EXPECT_EQ(presenter->messages.size(), 2u) << "each refused with the usual message";
}

// A source chosen while the still of the one before is being made: only the newer one shows,
// however the two threads' ends fall.
TEST(SourceStillView, ShowsTheLatestSourceOnly) {
    PresenterScope presenter;
    WindowUnderTest window;
    for (int round = 0; round < 5; ++round) {
        window.setText(ID_INPUT_PATH, clips::avi());
        window.setText(ID_INPUT_PATH, clips::widescreen());
        SourceStillView* view = settledStill(window);
        ASSERT_TRUE(view->GetBitmap().IsOk());
        EXPECT_EQ(view->GetBitmap().GetHeight(), 54) << round;
    }
}

}  // namespace
