// Starts the toolkit once for the whole test program (the tests run under a virtual display).
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

namespace {

class GuiSession : public ::testing::Environment {
public:
    void SetUp() override {
        if (wxTheApp) return;  // another part of the program started it already
        static int argc = 1;
        static char name[] = "test_ui";
        static char* argv[] = {name, nullptr};
        wxApp::SetInstance(new wxApp);
        ASSERT_TRUE(wxEntryStart(argc, argv)) << "the toolkit needs a display";
        ASSERT_TRUE(wxTheApp->CallOnInit());
        started_ = true;
    }

    void TearDown() override {
        if (started_) wxEntryCleanup();
    }

private:
    bool started_ = false;
};

[[maybe_unused]] ::testing::Environment* const session =
    ::testing::AddGlobalTestEnvironment(new GuiSession);

}  // namespace
