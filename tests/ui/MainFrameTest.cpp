/*
 * Checks the main window from outside: what a fresh one shows, how its menus and tooltips read,
 * whether its controls fit, how the HTML option drives its neighbour, and that it closes when no
 * job runs. Each test builds its own PresenterScope and then its own WindowUnderTest, so no test
 * relies on a window left by another. Controls are looked up by ID and read or changed through the
 * window helper, while the scripted presenter keeps the messages that reach it.
 */
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/stattext.h>

#include "tests/ui/WindowTestSupport.h"

namespace {

TEST(MainFrame, StartsWithThePagesAndValuesOfAFreshWindow) {
    // The presenter is declared before the window, so it is installed before the window is built
    // and, as locals are destroyed in reverse order, removed only after the window object has
    // gone. The tests below keep the same order.
    PresenterScope presenter;
    WindowUnderTest window;

    auto* notebook = window.control<wxNotebook>(ID_NOTEBOOK);
    ASSERT_NE(notebook, nullptr);
    ASSERT_EQ(notebook->GetPageCount(), 4u);
    const char* pages[] = {"Video Input", "Settings", "Video Output", "Encode"};
    const int pageIds[] = {ID_PAGE_VIDEO_INPUT, ID_PAGE_SETTINGS, ID_PAGE_VIDEO_OUTPUT,
                           ID_PAGE_ENCODE};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(notebook->GetPageText(i), pages[i]);
        EXPECT_EQ(notebook->GetPage(i)->GetId(), pageIds[i]);
    }
    EXPECT_EQ(notebook->GetSelection(), 0);

    for (int id :
         {ID_MODEM, ID_LOFI, ID_HIFI, ID_GENERATE_HTML, ID_SHOW_VIDEO, ID_GRAPHIC_TOOLBAR}) {
        SCOPED_TRACE(id);
        ASSERT_NE(window.control<wxCheckBox>(id), nullptr);
        EXPECT_TRUE(window.control<wxCheckBox>(id)->GetValue());
    }

    const std::pair<int, const char*> texts[] = {{ID_INPUT_PATH, ""},       {ID_OUTPUT_PATH, ""},
                                                 {ID_START_TIME, "0"},      {ID_END_TIME, "0"},
                                                 {ID_WIDTH, "0"},           {ID_HEIGHT, "0"},
                                                 {ID_DURATION, "00:00:00"}, {ID_FPS, "00.00"},
                                                 {ID_CHANNELS, "Stereo"},   {ID_SAMPLE_RATE, "0"}};
    for (const auto& [id, initial] : texts) {
        SCOPED_TRACE(id);
        EXPECT_EQ(window.text(id), initial);
    }
    // These six are disabled, so the user cannot type into them; the two paths and the two times
    // from the table above are not part of this check.
    for (int id : {ID_WIDTH, ID_HEIGHT, ID_DURATION, ID_FPS, ID_CHANNELS, ID_SAMPLE_RATE}) {
        EXPECT_FALSE(window.control<wxTextCtrl>(id)->IsEnabled()) << id;
    }

    EXPECT_EQ(window.label(ID_STATUS), "Stream 0 of 0: Done 0 %");
    EXPECT_EQ(window.control<wxGauge>(ID_GAUGE)->GetValue(), 0);
    EXPECT_EQ(window.control<wxGauge>(ID_GAUGE)->GetRange(), 100);
    for (int id : {ID_ELAPSED, ID_REMAINING, ID_TOTAL}) EXPECT_EQ(window.label(id), "00:00:00");

    auto* encode = window.control<wxButton>(ID_ENCODE);
    EXPECT_TRUE(encode->IsEnabled());
    EXPECT_EQ(encode->GetLabel(), "Encode");
    EXPECT_FALSE(window->IsJobRunning());

    EXPECT_EQ(window->GetTitle(), "Ardentcast Home Edition");
    EXPECT_EQ(window->GetName(), "frame");
    EXPECT_FALSE(window->HasFlag(wxRESIZE_BORDER));
    EXPECT_FALSE(window->HasFlag(wxMAXIMIZE_BOX));
    EXPECT_EQ(window->GetMinSize(), window->GetMaxSize()) << "the frame has one fixed size";
    EXPECT_GE(window->GetSize().x, 450);
    EXPECT_GE(window->GetSize().y, 299);
    EXPECT_GE(notebook->GetSize().y, 227);
}

TEST(MainFrame, HasTheMenusAndTooltips) {
    PresenterScope presenter;
    WindowUnderTest window;
    wxMenuBar* bar = window->GetMenuBar();
    ASSERT_EQ(bar->GetMenuCount(), 2u);
    EXPECT_EQ(bar->GetMenuLabelText(0), "File");
    EXPECT_EQ(bar->GetMenuLabelText(1), "Help");
    EXPECT_EQ(bar->GetMenu(0)->FindItem(ID_MENU_EXIT)->GetItemLabel(), "&Exit");
    wxMenu* help = bar->GetMenu(1);
    ASSERT_EQ(help->GetMenuItemCount(), 5u);
    const std::pair<int, const char*> items[] = {{ID_MENU_ONLINE_HELP, "OnLine help"},
                                                 {ID_MENU_CHECK_UPDATES, "Check for Updates"},
                                                 {ID_MENU_WEBSITE, "Visit Pelloria Labs website"},
                                                 {ID_MENU_ABOUT, "About"}};
    // Menu positions run one ahead of the table after the separator: i = 0, 1, 2 match positions
    // 0, 1, 2, then at i = 3 position 3 must be the separator and About is looked for at position
    // 4, the last of the five.
    for (size_t i = 0, position = 0; i < 4; ++i, ++position) {
        if (position == 3) {
            EXPECT_TRUE(help->FindItemByPosition(position)->IsSeparator());
            ++position;
        }
        EXPECT_EQ(help->FindItemByPosition(position)->GetId(), items[i].first);
        EXPECT_EQ(help->FindItemByPosition(position)->GetItemLabel(), items[i].second);
    }

    const std::pair<int, const char*> tips[] = {
        {ID_INPUT_PATH, "Input video path"},
        {ID_INPUT_BROWSE, "Locate your source video file"},
        {ID_MODEM, "Dialup 56kbps"},
        {ID_LOFI, "ADSL 256Kbps"},
        {ID_HIFI, "ADSL 512kbps"},
        {ID_START_TIME, "Start encoding at (n) seconds"},
        {ID_END_TIME, "End encoding at (n) seconds; 0 means End of File"},
        {ID_GENERATE_HTML, "Generate HTML page ready for surfing"},
        {ID_SHOW_VIDEO, "Show video inside the generate HTML page"},
        {ID_GRAPHIC_TOOLBAR, "Generate graphic Toobar using JPG image"}};
    for (const auto& [id, tip] : tips) {
        EXPECT_EQ(wxWindow::FindWindowById(id, window.get())->GetToolTipText(), tip) << id;
    }
    EXPECT_EQ(window->GetToolTipText(), "Ardentcast, a Pelloria Labs solution");
}

// With the theme's fonts every control must get at least the size it asks for and lie wholly
// inside its parent, on every page.
TEST(MainFrame, ShowsEveryControlWhole) {
    PresenterScope presenter;
    WindowUnderTest window;
    auto* notebook = window.control<wxNotebook>(ID_NOTEBOOK);
    // A std::function rather than auto, since the lambda calls itself by name to go down the tree.
    // It tests the children of the window it is given, not that window itself.
    std::function<void(wxWindow*)> check = [&](wxWindow* parent) {
        const wxRect area(wxPoint(0, 0), parent->GetClientSize());
        for (wxWindow* child : parent->GetChildren()) {
            if (!child->IsShown()) continue;
            // The toolkit places notebook pages itself, under the tabs; only their size is ours.
            const bool page = dynamic_cast<wxNotebook*>(parent) != nullptr;
            // A page is compared as if it stood at the origin, so a 400 by 200 page passes in a
            // client area of 400 by 200 or larger and fails in one 399 wide.
            const wxRect rect(page ? wxPoint(0, 0) : child->GetPosition(), child->GetSize());
            EXPECT_TRUE(area.Contains(rect))
                << "control " << child->GetId() << " \"" << child->GetLabel() << "\" at " << rect.x
                << "," << rect.y << " " << rect.width << "x" << rect.height
                << " outside its parent's " << area.width << "x" << area.height;
            // A side without a minimum is reported as -1, which any size satisfies.
            EXPECT_GE(child->GetSize().x, child->GetMinSize().x) << child->GetId();
            EXPECT_GE(child->GetSize().y, child->GetMinSize().y) << child->GetId();
            check(child);
        }
    };
    for (size_t page = 0; page < notebook->GetPageCount(); ++page) {
        SCOPED_TRACE(notebook->GetPageText(page));
        notebook->SetSelection(page);
        // Lets the events queued by the page change run, so that pending size and layout work can
        // happen before measuring.
        wxYield();
        check(notebook->GetPage(page));
    }
    // Starts again at the frame, which brings in what the walks above leave out: the notebook
    // itself, the pages as its children and whatever lies outside it.
    check(window.get());
}

TEST(MainFrame, HtmlOptionSwitchesShowVideo) {
    PresenterScope presenter;
    WindowUnderTest window;
    auto* showVideo = window.control<wxCheckBox>(ID_SHOW_VIDEO);
    auto* toolbar = window.control<wxCheckBox>(ID_GRAPHIC_TOOLBAR);

    // Starts from a fresh window, where all three page options are ticked, so the cleared tick
    // below is the work of this change.
    window.setChecked(ID_GENERATE_HTML, false);
    EXPECT_FALSE(showVideo->GetValue());
    EXPECT_FALSE(showVideo->IsEnabled());
    EXPECT_TRUE(toolbar->GetValue());
    EXPECT_TRUE(toolbar->IsEnabled());

    window.setChecked(ID_GENERATE_HTML, true);
    EXPECT_TRUE(showVideo->IsEnabled());
    EXPECT_FALSE(showVideo->GetValue()) << "enabled again but left unticked";
    EXPECT_TRUE(toolbar->GetValue());

    // The other two options do nothing by themselves.
    window.setChecked(ID_GRAPHIC_TOOLBAR, false);
    window.setChecked(ID_SHOW_VIDEO, true);
    EXPECT_TRUE(window.control<wxCheckBox>(ID_GENERATE_HTML)->GetValue());
    EXPECT_TRUE(showVideo->IsEnabled());
}

TEST(MainFrame, ClosesWhenNoJobRuns) {
    PresenterScope presenter;
    WindowUnderTest window;
    EXPECT_TRUE(window->Close());
    // Destroying a top-level window is deferred until pending work is processed, so the frame
    // still exists here and can be asked; after the next line its pointer must not be used.
    EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(window.get()));
    processPendingWork();
    window.closed();
    EXPECT_TRUE(presenter->messages.empty());
}

}  // namespace
