/*
 * Checks that the program's directory comes back as a non-empty absolute path with a test_web
 * entry in it.
 */
#include <gtest/gtest.h>

#include "tests/support/TempDir.h"
#include "web/ProgramLocation.h"

namespace {

TEST(ProgramLocation, IsTheDirectoryHoldingThisTestProgram) {
    const std::string directory = ProgramLocation::directory();
    ASSERT_FALSE(directory.empty());
    EXPECT_EQ(directory.front(), '/');
    EXPECT_TRUE(fileExists(directory + "/test_web"));
}

}  // namespace
