// The journal of a batch: one JSON line per item, whole, whatever the paths hold, and whole
// still when several processes append to the same file at once (array tasks on a shared folder).

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "batch/BatchJournal.h"
#include "tests/support/TempDir.h"

namespace {

BatchItem itemNumber(int32_t index, const std::string& source) {
    BatchItem item;
    item.index = index;
    item.settings.sourcePath = source;
    item.settings.outputPath = "/clips/out/" + std::to_string(index) + ".acf";
    return item;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) lines.push_back(line);
    return lines;
}

TEST(BatchJournal, EachItemIsOneLineWithEveryField) {
    TempDir dir;
    BatchJournal journal(dir.file("journal.log"));
    ASSERT_TRUE(journal.open()) << journal.error();
    BatchOutcome failed;
    failed.status = BatchOutcome::Status::Failed;
    failed.exitStatus = 2;
    failed.reason = "Cannot encode \"x\"\n: no audio track";
    failed.seconds = 0.0123;
    BatchOutcome finished;
    finished.status = BatchOutcome::Status::Finished;
    finished.exitStatus = 0;
    finished.seconds = 12.5;
    finished.bytes = 5000000000;
    // A path need not be UTF-8; the line stays valid JSON.
    ASSERT_TRUE(journal.record(itemNumber(3, "/clips/caf\xe9.avi"), failed));
    ASSERT_TRUE(journal.record(itemNumber(4, "/clips/b.mp4"), finished));

    const std::vector<std::string> lines = linesOf(readFile(dir.file("journal.log")));
    ASSERT_EQ(lines.size(), 2u);
    const auto first = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(first["index"], 3);
    EXPECT_EQ(first["output"], "/clips/out/3.acf");
    EXPECT_EQ(first["status"], "failed");
    EXPECT_EQ(first["reason"], failed.reason);
    EXPECT_EQ(first["exit"], 2);
    EXPECT_EQ(first["bytes"], 0);
    EXPECT_NEAR(first["seconds"].get<double>(), 0.012, 0.0011);
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_EQ(first["host"], host);
    const auto second = nlohmann::json::parse(lines[1]);
    EXPECT_EQ(second["source"], "/clips/b.mp4");
    EXPECT_EQ(second["status"], "finished");
    EXPECT_EQ(second["bytes"], 5000000000);
    EXPECT_EQ(second["reason"], "");

    // Opened again, the journal goes on after what is there.
    BatchJournal again(dir.file("journal.log"));
    ASSERT_TRUE(again.record(itemNumber(5, "/clips/c.mp4"), finished));
    EXPECT_EQ(linesOf(readFile(dir.file("journal.log"))).size(), 3u);
}

TEST(BatchJournal, AJournalThatCannotBeWrittenSaysWhy) {
    TempDir dir;
    writeFile(dir.file("file"), "");
    BatchJournal journal(dir.file("file/journal.log"));
    EXPECT_FALSE(journal.open());
    EXPECT_NE(journal.error().find("cannot write the journal"), std::string::npos);
    EXPECT_FALSE(journal.record(itemNumber(0, "/a"), BatchOutcome{}));
}

// Processes that append at the same moment: every line arrives whole and once. Long reasons make
// each line larger than a pipe's atomic size, so a line written in pieces would show.
TEST(BatchJournal, SeveralProcessesAppendWholeLines) {
    TempDir dir;
    const std::string path = dir.file("shared.log");
    constexpr int kProcesses = 4;
    constexpr int kLines = 200;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            BatchJournal journal(path);
            BatchOutcome outcome;
            outcome.reason = std::string(8000, static_cast<char>('a' + p));
            for (int i = 0; i < kLines; ++i) {
                if (!journal.record(itemNumber(p * kLines + i, "/clips/x.avi"), outcome)) {
                    ::_exit(3);
                }
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::map<int, int> seen;
    for (const std::string& line : linesOf(readFile(path))) {
        const auto record = nlohmann::json::parse(line, nullptr, false);
        ASSERT_FALSE(record.is_discarded()) << "a torn line: " << line.substr(0, 80);
        const int index = record["index"];
        const char letter = static_cast<char>('a' + index / kLines);
        EXPECT_EQ(record["reason"], std::string(8000, letter));
        ++seen[index];
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kProcesses * kLines));
    for (const auto& [index, count] : seen) EXPECT_EQ(count, 1) << index;
}

}  // namespace
