// The page step: both pages of a finished job, each replaced by a rename, and the writer they
// share.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "page/FileReplacement.h"
#include "page/HtmlPageGenerator.h"
#include "page/PageStep.h"
#include "page/PlayerPageGenerator.h"
#include "tests/support/PageJobFolders.h"
#include "tests/support/TempDir.h"

namespace {

const VendorLinks kLinks("https://pelloria-labs.example");

// Writes larger than limit bytes fail with "File too large" while it lives, as on a full disk,
// also for the superuser.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit saved_{};
    sighandler_t previousHandler_;
};

std::vector<std::string> temporaryFiles(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.path().filename().string().find(".part-") != std::string::npos) {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

class PageStepTest : public ::testing::Test, protected PageJobFolders {
protected:
    PageStep step{kLinks};
};

TEST_F(PageStepTest, WritesBothPagesAndCopiesEveryPlayerFile) {
    const PageStepResult result = step.write(party());

    EXPECT_TRUE(result.problems().empty()) << result.problems().front();
    EXPECT_EQ(result.pagesWritten(),
              (std::vector<std::string>{outDir() + "/party.htm", outDir() + "/party-player.html"}));
    EXPECT_EQ(readFile(outDir() + "/party.htm"), HtmlPageGenerator(kLinks).pageText(party()));
    EXPECT_EQ(readFile(outDir() + "/party-player.html"),
              PlayerPageGenerator(kLinks).pageText(party()));
    EXPECT_EQ(readFile(outDir() + "/ardentcast.jar"), "PK archive bytes");
    EXPECT_EQ(readFile(outDir() + "/ardentcast_tb1.jpg"), "\xFF\xD8 toolbar picture");
    EXPECT_EQ(readFile(outDir() + "/ardentcast-player/ardentcast-player.js"), "// player");
    EXPECT_TRUE(temporaryFiles(outDir()).empty());
}

// Without a folder of its own the step takes the player's files from the running program's
// shared files, for every front end; none lie beside the test program, and each gap is named.
TEST_F(PageStepTest, FindsThePlayerFilesBesideTheRunningProgram) {
    HtmlPageRequest request = party();
    request.applicationDirectory.clear();
    const PageStepResult result = step.write(request);

    EXPECT_EQ(result.pagesWritten().size(), 2u);
    const std::vector<std::string> problems = result.problems();
    ASSERT_GE(problems.size(), 2u);
    EXPECT_NE(problems[0].find(std::string(ARDENTCAST_BUILD_DIR) + "/ardentcast.jar"),
              std::string::npos)
        << problems[0];
}

// A page the user already has is replaced only by a complete new one: a write that fails half
// way leaves it byte for byte, and no temporary file.
TEST_F(PageStepTest, FailedWriteKeepsThePageTheUserHad) {
    for (const char* page : {"party.htm", "party-player.html"}) {
        SCOPED_TRACE(page);
        const std::string path = outDir() + "/" + page;
        writeFile(path, "the user's own page");
        PageStepResult result;
        {
            FileSizeLimit limit(100);
            result = step.write(party());
        }
        EXPECT_TRUE(result.pagesWritten().empty());
        EXPECT_FALSE(result.problems().empty());
        EXPECT_EQ(readFile(path), "the user's own page");
        EXPECT_TRUE(temporaryFiles(outDir()).empty());
    }
}

TEST(FileReplacement, KeepsThePermissionsOfTheFileItReplaces) {
    TempDir dir;
    const std::string path = dir.file("page.htm");
    const Expected<void> first = FileReplacement::write(path, "first");
    ASSERT_TRUE(first) << first.reason();
    const mode_t umask = ::umask(022);
    ::umask(umask);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~umask) << "a new page, as any new file";

    for (const mode_t mode : {0600, 0644, 0640}) {
        ::chmod(path.c_str(), mode);
        const Expected<void> again = FileReplacement::write(path, "again");
        ASSERT_TRUE(again) << again.reason();
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, mode);
    }
}

// Batch jobs side by side may write the pages of one folder at the same moment, and copy the
// same player files: every replacement is whole and none leaves a temporary file.
TEST(FileReplacement, WritersInOneFolderAtOnceEachReplaceWhole) {
    TempDir dir;
    writeFile(dir.file("player.js"), std::string(200000, 'p'));
    const int kWriters = 4;
    const int kRounds = 25;
    std::vector<std::string> contents;
    for (int i = 0; i < kWriters; ++i) contents.push_back(std::string(50000 + i, 'a' + i));
    std::vector<std::thread> writers;
    std::vector<int> failures(kWriters, 0);
    for (int i = 0; i < kWriters; ++i) {
        writers.emplace_back([&, i] {
            for (int round = 0; round < kRounds; ++round) {
                if (!FileReplacement::write(dir.file("page.htm"), contents[i])) ++failures[i];
                if (!FileReplacement::copy(dir.file("player.js"), dir.file("copy.js"))) {
                    ++failures[i];
                }
            }
        });
    }
    for (std::thread& writer : writers) writer.join();

    EXPECT_EQ(failures, std::vector<int>(kWriters, 0));
    const std::string page = readFile(dir.file("page.htm"));
    bool whole = false;
    for (const std::string& content : contents) whole = whole || page == content;
    EXPECT_TRUE(whole) << page.size() << " bytes";
    EXPECT_EQ(readFile(dir.file("copy.js")), readFile(dir.file("player.js")));
    EXPECT_TRUE(temporaryFiles(dir.path()).empty());
}

}  // namespace
