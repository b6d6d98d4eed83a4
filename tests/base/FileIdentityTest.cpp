// Two paths that lead to one file, however they are spelled or linked, are one file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/FileIdentity.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

TEST(FileIdentity, TellsOneFileFromAnother) {
    TempDir dir;
    writeFile(dir.file("video.acf"), "a video");
    // The copy holds the same bytes as video.acf under a name of its own, so a comparison by
    // content would fail the case that expects the two to differ.
    writeFile(dir.file("copy.acf"), "a video");
    fs::create_hard_link(dir.file("video.acf"), dir.file("hard.acf"));
    fs::create_symlink(dir.file("video.acf"), dir.file("soft.acf"));
    // This link's target is a bare name, which resolves against the link's own folder and not the
    // working directory.
    fs::create_symlink("video.acf", dir.file("relative.acf"));
    fs::create_directory(dir.file("sub"));
    const std::string video = dir.file("video.acf");
    struct Case {
        std::string other;
        bool same;
    };
    const Case cases[] = {
        {video, true},
        {dir.file("./video.acf"), true},
        {dir.file("sub/../video.acf"), true},
        {dir.file("hard.acf"), true},
        {dir.file("soft.acf"), true},
        {dir.file("relative.acf"), true},
        {dir.file("copy.acf"), false},
        {dir.file("missing.acf"), false},
        {dir.file("sub"), false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileIdentity::same(video, c.other), c.same) << c.other;
        // Asked both ways round, which also puts the missing, the directory and the empty path
        // first.
        EXPECT_EQ(FileIdentity::same(c.other, video), c.same) << c.other;
    }
    // A relative spelling, from the folder it is relative to.
    const fs::path before = fs::current_path();
    // The working directory belongs to the whole process. The check is an EXPECT, so a failure
    // still reaches the line that puts the old directory back.
    fs::current_path(dir.path());
    EXPECT_TRUE(FileIdentity::same("video.acf", video));
    fs::current_path(before);
}

TEST(FileIdentity, PathsThatCannotBeLookedAtAreComparedResolved) {
    TempDir dir;
    const std::string missing = dir.file("missing.acf");
    // Here sub does not exist either, so "sub/.." has to fold away without a lookup on disk.
    EXPECT_TRUE(FileIdentity::same(missing, dir.file("sub/../missing.acf")));
    EXPECT_FALSE(FileIdentity::same(missing, dir.file("other.acf")));
}

}  // namespace
