// Stopping ardentcast-batch at any moment: Ctrl-C and SIGTERM cancel the running jobs, keep what
// finished and leave no partial file; a kill leaves nothing half-written either, and the same
// command then finishes the rest without redoing what was done. The moments are fractions of an
// uninterrupted run of the same batch, so they fall into the same stages on any machine; the
// hang limit only tells a hang from a slow run.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/BatchTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/OldOutput.h"
#include "tests/support/OpenOutputs.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMedia.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A cancelled batch ends within this of the signal: far more than a cancel takes, far less than
// the rest of the batch would.
constexpr std::chrono::milliseconds cancelLimit = 10s * kSlowdown;
constexpr int kItems = 4;

// Four items of the short clip, two profiles each; item 1 replaces a file the user had.
void writeManifest(BatchFolder& folder) {
    std::vector<std::string> lines;
    for (int i = 0; i < kItems; ++i) {
        lines.push_back(
            manifestLine(shortClip(), "out/" + std::to_string(i) + ".acf", "profiles=Modem,LoFi"));
    }
    folder.manifest(lines);
    writeFile(folder.out("1.acf"), kOldOutput);
}

std::vector<std::string> batchArguments(const BatchFolder& folder) {
    return {"--jobs", "2", "--log", folder.journalPath(), folder.manifestPath()};
}

// The first progress line shows that the batch runs: its signal handling is in place and its
// first jobs have started.
bool waitForBatchStart(ChildProcess& child, Clock::time_point deadline) {
    while (Clock::now() < deadline && child.running()) {
        if (child.standardError().find(" running, ") != std::string::npos) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// What a batch that ended, however, must leave: a whole file for each item journaled as
// finished, the old file for item 1 unless it finished, and nothing else.
void expectOnlyWholeFiles(const BatchFolder& folder) {
    std::set<std::string> expected;
    for (const auto& record : folder.journal()) {
        const std::string status = record["status"];
        EXPECT_TRUE(status == "finished" || status == "cancelled" || status == "not-started")
            << record.dump();
        if (status == "finished") {
            const std::string output = record["output"];
            expectCompleteAcf(output);
            expected.insert(std::filesystem::path(output).filename().string());
        }
    }
    if (expected.count("1.acf") == 0) {
        expectOldOutput(folder.out("1.acf"));
        expected.insert("1.acf");
    }
    const std::vector<std::string> entries = folderEntries(folder.outFolder());
    EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()), expected);
}

struct CancelCase {
    const char* name;
    int signal;
    double fraction;  // of the uninterrupted batch, counted from its first progress line
    bool twice;       // a second signal right after the first
};

TEST(BatchCancel, SignalAtAnyMomentCancelsTheRunningJobsAndKeepsWhatFinished) {
    Clock::duration batchLength;
    {
        BatchFolder folder;
        writeManifest(folder);
        ChildProcess child(builtProgram("ardentcast-batch"), batchArguments(folder),
                           folder.dir().path());
        ASSERT_TRUE(waitForBatchStart(child, Clock::now() + hangLimit)) << child.standardError();
        const auto started = Clock::now();
        ASSERT_TRUE(child.waitFor(hangLimit));
        batchLength = Clock::now() - started;
        ASSERT_EQ(child.exitStatus(), 0) << child.standardError();
        ASSERT_EQ(folder.journal().size(), static_cast<std::size_t>(kItems));
    }

    const CancelCase cases[] = {
        {"interrupt as the first jobs start", SIGINT, 0.0, false},
        {"terminate as the first jobs start", SIGTERM, 0.0, false},
        {"interrupt early", SIGINT, 0.15, false},
        {"terminate while the first two run", SIGTERM, 0.3, false},
        {"interrupt halfway", SIGINT, 0.5, false},
        {"terminate halfway", SIGTERM, 0.55, false},
        {"interrupt while the last two run", SIGINT, 0.75, false},
        {"terminate late", SIGTERM, 0.9, false},
        {"interrupt near the end", SIGINT, 0.97, false},
        {"interrupt twice", SIGINT, 0.4, true},
    };
    for (const CancelCase& c : cases) {
        SCOPED_TRACE(c.name);
        BatchFolder folder;
        writeManifest(folder);
        ChildProcess child(builtProgram("ardentcast-batch"), batchArguments(folder),
                           folder.dir().path());
        ASSERT_TRUE(waitForBatchStart(child, Clock::now() + hangLimit)) << child.standardError();
        // On purpose a fixed moment: the signals are spread over the whole run.
        std::this_thread::sleep_for(
            std::chrono::duration_cast<Clock::duration>(batchLength * c.fraction));
        const bool signalled = child.running();
        child.signal(c.signal);
        if (c.twice) child.signal(c.signal);
        ASSERT_TRUE(child.waitFor(signalled ? cancelLimit : hangLimit))
            << "still running " << cancelLimit.count() << " ms after the signal";

        expectOnlyWholeFiles(folder);
        if (child.exitStatus() == 0) {
            // Every item was done before the signal came: right late in the batch, a lost cancel
            // early on.
            EXPECT_GT(c.fraction, 0.3) << "finished though cancelled early";
            EXPECT_EQ(folder.journal().size(), static_cast<std::size_t>(kItems));
            continue;
        }
        EXPECT_EQ(child.exitStatus(), 130) << child.standardError();
        if (c.twice) continue;  // the second signal ends it without a word
        EXPECT_NE(child.standardOutput().find("Batch cancelled: "), std::string::npos)
            << child.standardOutput();
        // Every item is journaled once: finished, cancelled while it ran, or never started; and
        // the run ends with its summary.
        std::size_t cancelled = 0;
        std::set<int> items;
        for (const auto& record : folder.journal()) {
            EXPECT_TRUE(items.insert(record["index"].get<int>()).second) << record.dump();
            if (record["status"] == "cancelled") {
                ++cancelled;
                EXPECT_EQ(record["exit"], 130);
                EXPECT_EQ(record["reason"], "Encoding Canceled");
            }
            if (record["status"] == "not-started") {
                EXPECT_EQ(record["exit"], 130);
            }
        }
        EXPECT_LE(cancelled, 2u) << "at most the two running jobs were cancelled";
        EXPECT_EQ(items.size(), static_cast<std::size_t>(kItems)) << readFile(folder.journalPath());
        const auto last = folder.journalRecords().back();
        EXPECT_EQ(last["record"], "summary");
        EXPECT_EQ(last["exit"], 130);
    }
}

// Before the jobs start nothing is written yet: a signal that comes before the program has set
// up its handling ends it at once, one that comes later ends it with the cancel status.
TEST(BatchCancel, SignalBeforeTheJobsStartLeavesEverythingAsItWas) {
    for (int signal : {SIGINT, SIGTERM}) {
        for (auto delay : {0ms, 20ms, 60ms}) {
            SCOPED_TRACE(std::to_string(signal) + " after " + std::to_string(delay.count()) +
                         " ms");
            BatchFolder folder;
            writeManifest(folder);
            ChildProcess child(builtProgram("ardentcast-batch"), batchArguments(folder),
                               folder.dir().path());
            // On purpose a fixed moment: the signal lands somewhere in the program's start.
            std::this_thread::sleep_for(delay);
            child.signal(signal);
            ASSERT_TRUE(child.waitFor(hangLimit));
            if (child.exitStatus() == 0) continue;  // only on a machine far faster than this
            EXPECT_TRUE(child.exitStatus() == 130 || child.terminatingSignal() == signal)
                << child.exitStatus() << " " << child.terminatingSignal();
            expectOnlyWholeFiles(folder);
        }
    }
}

// A kill while two jobs run: the killed jobs leave nothing half-written, and the same command
// then finishes the rest, each item finished exactly once, the finished ones untouched.
TEST(BatchCancel, AfterAKillTheSameCommandFinishesTheRestAndRedoesNothing) {
    BatchFolder folder;
    std::vector<std::string> lines;
    constexpr int kMany = 6;
    for (int i = 0; i < kMany; ++i) {
        lines.push_back(
            manifestLine(shortClip(), "out/" + std::to_string(i) + ".acf", "profiles=Modem,LoFi"));
    }
    folder.manifest(lines);
    const std::vector<std::string> arguments = {
        "--jobs", "2", "--quiet", "--log", folder.journalPath(), folder.manifestPath()};
    {
        ChildProcess child(builtProgram("ardentcast-batch"), arguments, folder.dir().path());
        // The first item journaled, and the next ones writing their outputs: the kill cuts them.
        ASSERT_TRUE(waitUntil(
            [&] {
                return !child.running() || (!folder.journal().empty() &&
                                            bytesBeingWritten(child.pid(), folder.outFolder()) > 0);
            },
            hangLimit));
        child.signal(SIGKILL);
        ASSERT_TRUE(child.waitFor(hangLimit));
        ASSERT_EQ(child.terminatingSignal(), SIGKILL) << "the batch ended before the kill";
    }
    std::map<std::string, std::string> firstRun;  // output name -> bytes
    for (const auto& record : folder.journal()) {
        ASSERT_EQ(record["status"], "finished") << record.dump();
        const std::string name = std::filesystem::path(record["output"]).filename().string();
        firstRun[name] = readFile(record["output"]);
    }
    ASSERT_FALSE(firstRun.empty());
    ASSERT_LE(firstRun.size(), static_cast<std::size_t>(kMany - 2)) << "nothing was killed";
    // No partial file: what the kill left is only whole files. A job may have put its file in
    // place just before the kill, without its journal line.
    for (const std::string& name : folderEntries(folder.outFolder())) {
        expectCompleteAcf(folder.out(name));
    }
    const auto firstRecords = folder.journal().size();

    ChildProcess again(builtProgram("ardentcast-batch"), arguments, folder.dir().path());
    ASSERT_TRUE(again.waitFor(hangLimit));
    ASSERT_EQ(again.exitStatus(), 0) << again.standardError();

    const auto records = folder.journal();
    std::map<int, int> finished;
    for (std::size_t i = firstRecords; i < records.size(); ++i) {
        const auto& record = records[i];
        const std::string name = std::filesystem::path(record["output"]).filename().string();
        if (firstRun.count(name)) {
            EXPECT_EQ(record["status"], "skipped") << "a finished item was redone: " << name;
        }
    }
    for (const auto& record : records) {
        if (record["status"] == "finished") ++finished[record["index"]];
    }
    for (int i = 0; i < kMany; ++i) {
        expectCompleteAcf(folder.out(std::to_string(i) + ".acf"));
        EXPECT_LE(finished[i], 1) << "item " << i << " finished twice";
    }
    for (const auto& [name, bytes] : firstRun) {
        EXPECT_TRUE(readFile(folder.out(name)) == bytes) << name << " changed";
    }
    EXPECT_EQ(folderEntries(folder.outFolder()).size(), static_cast<std::size_t>(kMany));
}

}  // namespace
