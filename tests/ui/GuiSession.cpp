// Starts the toolkit once for the whole test program (the tests run under a virtual display).
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/ui/DisplayCheck.h"

namespace {

// A failure here must fail every test of the program. An assertion in an environment would
// only mark the tests skipped, and ctest counts a skipped test as no failure.
[[noreturn]] void fail(const std::string& reason) {
    std::fflush(stdout);
    std::fprintf(stderr, "test_ui: the toolkit cannot start: %s\n", reason.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

class GuiSession : public ::testing::Environment {
public:
    void SetUp() override {
        if (wxTheApp) return;  // another part of the program started it already
        static int argc = 1;
        static char name[] = "test_ui";
        static char* argv[] = {name, nullptr};
        wxApp::SetInstance(new wxApp);
        if (!wxEntryStart(argc, argv)) fail(whyNoDisplay());
        if (!wxTheApp->CallOnInit()) fail("the application object refused to start");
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
