#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "encode/Deinterlacer.h"
#include "encode/FilterLibrary.h"

namespace {

bool filterLibraryMapped() {
    std::ifstream maps("/proc/self/maps");
    const std::string text{std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
    return text.find(FilterLibrary::fileName()) != std::string::npos;
}

}  // namespace

// The filter library weighs on every program's start; only a job that deinterlaces may pay for
// it. Checked in a fresh process, since another test may have deinterlaced already.
TEST(FilterLibraryDeathTest, IsOpenedOnlyWhenAPictureIsToBeDeinterlaced) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (filterLibraryMapped()) std::exit(1);
            Deinterlacer deinterlacer(64, 48);
            if (!deinterlacer.ok()) std::exit(2);
            std::exit(filterLibraryMapped() ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}
