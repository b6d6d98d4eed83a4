#include <gtest/gtest.h>

#include <filesystem>

#include "page/ProgramLocation.h"
#include "tests/support/TempDir.h"

namespace {

TEST(ProgramLocation, IsTheDirectoryHoldingThisTestProgram) {
    const std::string directory = ProgramLocation::directory();
    ASSERT_FALSE(directory.empty());
    EXPECT_EQ(directory.front(), '/');
    EXPECT_TRUE(fileExists(directory + "/test_page"));
}

// An installed program finds its files under PREFIX/share/ardentcast; anywhere else (a build
// folder) they lie beside it.
TEST(ProgramLocation, SharedFilesAreInstalledUnderShareOrLieBesideTheProgram) {
    TempDir prefix;
    const std::string bin = prefix.file("bin");
    const std::string share = prefix.file("share/ardentcast");
    std::filesystem::create_directories(bin);
    EXPECT_EQ(ProgramLocation::sharedFilesDirectory(bin), bin);
    std::filesystem::create_directories(share);
    EXPECT_EQ(ProgramLocation::sharedFilesDirectory(bin), share);
    EXPECT_EQ(ProgramLocation::sharedFilesDirectory(bin + "/"), share);
    EXPECT_EQ(ProgramLocation::sharedFilesDirectory(""), "");
    // The build folder holds no share/ardentcast next to it.
    EXPECT_EQ(ProgramLocation::sharedFilesDirectory(), ProgramLocation::directory());
}

}  // namespace
