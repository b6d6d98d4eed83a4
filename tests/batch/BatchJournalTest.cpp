// The journal of a batch: one JSON line per record, whole, whatever the paths hold, each naming
// its run, host and times; whole still when several processes append to the same file at once
// (array tasks on a shared folder); and read back for what each output was made with.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "batch/BatchJournal.h"
#include "tests/support/TempDir.h"

namespace {

using WallClock = BatchJournal::WallClock;

BatchItem itemNumber(int32_t index, const std::string& source) {
    BatchItem item;
    item.index = index;
    item.line = index + 2;
    item.settings.sourcePath = source;
    item.settings.outputPath = "/clips/out/" + std::to_string(index) + ".acf";
    item.settings.profiles = {true, false, true};
    return item;
}

// The other fields keep their defaults; a test that checks the seconds or the bytes sets them
// itself.
JobOutcome outcomeOf(OutcomeKind kind, JobOutcome::Step step, const std::string& reason) {
    JobOutcome outcome;
    outcome.kind = kind;
    outcome.step = step;
    outcome.reason = reason;
    return outcome;
}

// A final newline yields no empty last entry, so the size of the result is the number of records
// written.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) lines.push_back(line);
    return lines;
}

// The array starts zeroed and its last byte is withheld from the call, so even a name cut to fit
// stays terminated.
std::string thisHost() {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return host;
}

// Writes one record after another in a fixed order, items first, then an item not started, a
// removed part and the summary, so that each line can be checked by its position.
TEST(BatchJournal, EveryLineNamesItsRunHostAndTimes) {
    TempDir dir;
    BatchJournal journal(dir.file("journal.log"));
    ASSERT_TRUE(journal.open()) << journal.error();
    const auto start = WallClock::from_time_t(1717243200);  // 2024-06-01 12:00:00 UTC
    const auto end = start + std::chrono::seconds(75);
    // The reason goes in and said is what the journal must hold. The kind and the step decide the
    // wording: a failed job gets a prefix, a source refusal names the source, a refusal at the
    // Paths step passes unchanged, and a cancelled job gets a text although its reason is empty.
    const struct {
        const char* name;
        OutcomeKind kind;
        JobOutcome::Step step;
        std::string reason;
        const char* status;
        int exit;
        std::string said;
    } cases[] = {
        {"finished", OutcomeKind::Finished, JobOutcome::Step::Job, "", "finished", 0, ""},
        {"skipped", OutcomeKind::Skipped, JobOutcome::Step::Paths, "already complete", "skipped", 0,
         "already complete"},
        {"failed", OutcomeKind::Failed, JobOutcome::Step::Job, "disk full", "failed", 1,
         "Encoding failed: disk full"},
        {"refused source", OutcomeKind::Refused, JobOutcome::Step::Source, "no audio track",
         "refused", 3, "Cannot encode /clips/caf\xef\xbf\xbd.avi: no audio track"},
        {"refused line", OutcomeKind::Refused, JobOutcome::Step::Paths,
         "manifest line 4, column 17: unknown key \"x\"", "refused", 3,
         "manifest line 4, column 17: unknown key \"x\""},
        {"cancelled", OutcomeKind::Cancelled, JobOutcome::Step::Job, "", "cancelled", 130,
         "Encoding Canceled"},
    };
    int32_t index = 0;
    for (const auto& c : cases) {
        JobOutcome outcome = outcomeOf(c.kind, c.step, c.reason);
        // Expected back as 12.346, rounded to three decimals. The byte count below does not fit in
        // 32 bits, so a narrower type on the way would change it.
        outcome.seconds = 12.3456;
        outcome.bytesWritten = 5000000000;
        // A path need not be UTF-8; the line stays valid JSON.
        ASSERT_TRUE(
            journal.recordItem(itemNumber(index++, "/clips/caf\xe9.avi"), outcome, start, end));
    }
    // The six cases took indexes 0 to 5, so this item is 6 and the next is 7, the number in its
    // part's file name.
    ASSERT_TRUE(journal.recordNotStarted(itemNumber(index++, "/clips/n.avi"), end));
    ASSERT_TRUE(journal.recordRemovedPart(itemNumber(index, "/clips/p.avi"),
                                          "/clips/out/.7.acf.4242-0.node.part", 4242, start));
    BatchJournal::Summary summary;
    summary.counts = {{"finished", 1}, {"not-started", 1}};
    summary.started = start;
    summary.ended = end;
    // Rounds to 75.0, by the same three decimals as an item's time.
    summary.seconds = 75.0004;
    summary.exitStatus = 130;
    ASSERT_TRUE(journal.recordSummary(summary));

    const std::vector<std::string> lines = linesOf(readFile(dir.file("journal.log")));
    // Six items and three further records make nine lines.
    ASSERT_EQ(lines.size(), std::size(cases) + 3);
    // Run, host and both times are checked on every line, the summary included; the rest only on
    // the item lines that come from the table.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto record = nlohmann::json::parse(lines[i]);
        EXPECT_EQ(record["run"], journal.runId());
        EXPECT_EQ(record["host"], thisHost());
        EXPECT_TRUE(record["started"].is_string() && record["ended"].is_string()) << lines[i];
        if (i < std::size(cases)) {
            const auto& c = cases[i];
            SCOPED_TRACE(c.name);
            EXPECT_EQ(record["record"], "item");
            EXPECT_EQ(record["started"], "2024-06-01T12:00:00Z");
            EXPECT_EQ(record["ended"], "2024-06-01T12:01:15Z");
            EXPECT_EQ(record["index"], i);
            EXPECT_EQ(record["line"], i + 2);
            EXPECT_EQ(record["output"], "/clips/out/" + std::to_string(i) + ".acf");
            // The whole string is compared because it is also what madeSettings() hands back for
            // an output.
            EXPECT_EQ(record["settings"], "profiles=Modem,HiFi start=0 end=0 html=0 toolbar=1");
            EXPECT_EQ(record["status"], c.status);
            EXPECT_EQ(record["exit"], c.exit);
            EXPECT_EQ(record["reason"], c.said);
            EXPECT_EQ(record["seconds"], 12.346);
            EXPECT_EQ(record["bytes"], 5000000000);
        }
    }
    // Only one time was passed for this item, and the line gives it as the start. Its exit number
    // is 130, the same as for a cancelled job.
    const auto notStarted = nlohmann::json::parse(lines[std::size(cases)]);
    EXPECT_EQ(notStarted["status"], "not-started");
    EXPECT_EQ(notStarted["exit"], 130);
    EXPECT_EQ(notStarted["started"], "2024-06-01T12:01:15Z");
    const auto removed = nlohmann::json::parse(lines[std::size(cases) + 1]);
    EXPECT_EQ(removed["record"], "part-removed");
    EXPECT_EQ(removed["path"], "/clips/out/.7.acf.4242-0.node.part");
    EXPECT_EQ(removed["writer"], 4242);
    const auto last = nlohmann::json::parse(lines.back());
    EXPECT_EQ(last["record"], "summary");
    EXPECT_EQ(last["counts"], nlohmann::json({{"finished", 1}, {"not-started", 1}}));
    EXPECT_EQ(last["seconds"], 75.0);
    EXPECT_EQ(last["exit"], 130);

    // Opened again, the journal goes on after what is there, under a run of its own.
    BatchJournal again(dir.file("journal.log"));
    // The run id exists from construction on, before anything is opened or written.
    EXPECT_NE(again.runId(), journal.runId());
    // The form of a UUID in lower case: groups of 8, 4, 4, 4 and 12 hex digits.
    EXPECT_TRUE(
        std::regex_match(again.runId(), std::regex("[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}")))
        << again.runId();
    // There was no open() on this journal, so recording has to work without one. The line count
    // then shows that the earlier lines were kept.
    ASSERT_TRUE(again.recordNotStarted(itemNumber(9, "/clips/c.mp4"), end));
    EXPECT_EQ(linesOf(readFile(dir.file("journal.log"))).size(), lines.size() + 1);
}

TEST(BatchJournal, AJournalThatCannotBeWrittenSaysWhy) {
    TempDir dir;
    writeFile(dir.file("file"), "");
    // The path uses a regular file as a folder, which fails for root too, where a permission bit
    // would not.
    BatchJournal unopened(dir.file("file/journal.log"));
    EXPECT_FALSE(unopened.open());
    EXPECT_NE(unopened.error().find("cannot write the journal"), std::string::npos);
    // Recording after a failed open() reports false as well, so a caller that went on would still
    // learn that nothing was written.
    EXPECT_FALSE(unopened.recordNotStarted(itemNumber(0, "/a"), WallClock::now()));

    // Opened, but every write fails, as on a full disk.
    BatchJournal full("/dev/full");
    // On Linux /dev/full opens normally and answers each write with "No space left on device", so
    // open() succeeds and the error first appears when a record is written.
    ASSERT_TRUE(full.open()) << full.error();
    EXPECT_FALSE(full.recordNotStarted(itemNumber(0, "/a"), WallClock::now()));
    EXPECT_NE(full.error().find("No space left"), std::string::npos) << full.error();
}

// What each output was made with: the last finished or skipped line of it, whatever else the
// journal holds between.
TEST(BatchJournal, TellsWhatEachOutputWasLastMadeWith) {
    TempDir dir;
    const std::string path = dir.file("journal.log");
    const auto now = WallClock::now();
    {
        // The journal lives in a block of its own, so it is gone before the file is rewritten with
        // extra lines below.
        BatchJournal journal(path);
        BatchItem first = itemNumber(0, "/a.avi");
        BatchItem second = itemNumber(1, "/b.avi");
        ASSERT_TRUE(journal.recordItem(
            first, outcomeOf(OutcomeKind::Finished, JobOutcome::Step::Job, ""), now, now));
        ASSERT_TRUE(journal.recordItem(
            second, outcomeOf(OutcomeKind::Finished, JobOutcome::Step::Job, ""), now, now));
        // Item 0 again with other profiles: it failed, so the file is still the earlier one.
        first.settings.profiles = {true, true, true};
        ASSERT_TRUE(journal.recordItem(
            first, outcomeOf(OutcomeKind::Failed, JobOutcome::Step::Job, "disk full"), now, now));
        // Item 1 made again with a range.
        second.settings.startTimeText = "05";
        ASSERT_TRUE(journal.recordItem(
            second, outcomeOf(OutcomeKind::Finished, JobOutcome::Step::Job, ""), now, now));
    }
    // A torn line and a line of another program stay unread.
    writeFile(path, readFile(path) +
                        "{\"record\":\"item\",\"output\":\"/clips/out/0.acf\",\"sett\n"
                        "not json at all\n");
    // Output 0 keeps the settings of its finished line, since the later failed one does not count.
    // Output 1 has two finished lines and the later wins, so start=0 becomes start=5. The torn
    // line names output 0 too, but must neither replace its entry nor stop the reading.
    const auto made = BatchJournal::madeSettings(path);
    EXPECT_EQ(made,
              (std::map<std::string, std::string>{
                  {"/clips/out/0.acf", "profiles=Modem,HiFi start=0 end=0 html=0 toolbar=1"},
                  {"/clips/out/1.acf", "profiles=Modem,HiFi start=5 end=0 html=0 toolbar=1"}}));
    // A journal that does not exist yields an empty map, the same as one without any finished
    // output.
    EXPECT_TRUE(BatchJournal::madeSettings(dir.file("none.log")).empty());
    // A device is never read: /dev/zero would never end.
    EXPECT_TRUE(BatchJournal::madeSettings("/dev/zero").empty());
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
        // The child leaves through _exit() on both paths. Returning would run the rest of the test
        // a second time in the copy, and a normal end would let the child's TempDir clean up the
        // folder the others still write to.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Constructed after the fork, so each process opens the file for itself and shares
            // neither descriptor nor file offset with the others.
            BatchJournal journal(path);
            // The letter marks the writer: process 2 fills its reasons with 'c'.
            const JobOutcome outcome = outcomeOf(OutcomeKind::Refused, JobOutcome::Step::Paths,
                                                 std::string(8000, static_cast<char>('a' + p)));
            const auto now = WallClock::now();
            for (int i = 0; i < kLines; ++i) {
                if (!journal.recordItem(itemNumber(p * kLines + i, "/clips/x.avi"), outcome, now,
                                        now)) {
                    ::_exit(3);
                }
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    // The file is read only after all children have ended. One killed by a signal fails the check
    // just like one with a nonzero status.
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::map<int, int> seen;
    for (const std::string& line : linesOf(readFile(path))) {
        // With exceptions turned off, a bad line gives a discarded value, so the test can show the
        // start of it instead of ending in a parse error.
        const auto record = nlohmann::json::parse(line, nullptr, false);
        ASSERT_FALSE(record.is_discarded()) << "a torn line: " << line.substr(0, 80);
        const int index = record["index"];
        // Finds the writer again from the index: 405 / 200 = 2, so 'c'. A line that parses but
        // mixes the text of two processes fails the comparison.
        const char letter = static_cast<char>('a' + index / kLines);
        EXPECT_EQ(record["reason"], std::string(8000, letter));
        ++seen[index];
    }
    // 800 distinct indexes mean that no line was lost, and the count of one for each that none was
    // written twice.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kProcesses * kLines));
    for (const auto& [index, count] : seen) EXPECT_EQ(count, 1) << index;
}

}  // namespace
