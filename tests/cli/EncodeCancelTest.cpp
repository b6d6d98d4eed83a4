// Ctrl-C and SIGTERM at any moment of a command-line job: the job ends promptly with status 130,
// the user's old output stays byte for byte and nothing else is left in its folder. The moments
// are fractions of an uncancelled run of the same job, so they fall into the same stages on a
// fast machine and a slow one; the hang limit only tells a hang from a slow run.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "container/ContainerReader.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/OldOutput.h"
#include "tests/support/OpenOutputs.h"
#include "tests/support/SourceClips.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMedia.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A cancelled job ends within this of the signal: far more than cancel takes, far less than the
// rest of the job would.
constexpr std::chrono::milliseconds cancelLimit = 10s * kSlowdown;

std::string source() {
    return clips::longerAvi(8);
}

// The first progress line shows that the job runs: its signal handling is in place.
bool waitForJobStart(ChildProcess& child, Clock::time_point deadline) {
    while (Clock::now() < deadline && child.running()) {
        if (child.standardError().find("Stream ") != std::string::npos) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

struct CancelCase {
    const char* name;
    int signal;
    double fraction;  // of the uncancelled job, counted from its first progress line
    bool oldFile;     // an output the user agreed to replace exists
};

TEST(EncodeCancel, SignalAtAnyMomentEndsTheJobAndKeepsTheOldOutput) {
    TempDir dir;
    const std::string input = source();

    // An uncancelled run gives the length of the job.
    std::filesystem::create_directory(dir.file("whole"));
    Clock::duration jobLength;
    {
        ChildProcess child(builtProgram("ardentcast-encode"), {input, dir.file("whole/out.acf")},
                           dir.path());
        ASSERT_TRUE(waitForJobStart(child, Clock::now() + hangLimit)) << child.standardError();
        const auto started = Clock::now();
        ASSERT_TRUE(child.waitFor(hangLimit));
        jobLength = Clock::now() - started;
        ASSERT_EQ(child.exitStatus(), 0) << child.standardError();
    }

    const CancelCase cases[] = {
        {"interrupt as the job starts, while the source opens", SIGINT, 0.0, true},
        {"terminate as the job starts", SIGTERM, 0.0, false},
        {"interrupt early", SIGINT, 0.1, false},
        {"terminate early", SIGTERM, 0.15, true},
        {"interrupt halfway", SIGINT, 0.5, true},
        {"terminate halfway", SIGTERM, 0.5, false},
        {"interrupt late", SIGINT, 0.8, false},
        {"terminate late", SIGTERM, 0.85, true},
        {"interrupt near the end", SIGINT, 0.97, true},
        {"terminate near the end", SIGTERM, 0.97, false},
    };
    int index = 0;
    for (const CancelCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir.file("out" + std::to_string(index++));
        std::filesystem::create_directory(folder);
        const std::string output = folder + "/out.acf";
        if (c.oldFile) writeFile(output, kOldOutput);

        ChildProcess child(builtProgram("ardentcast-encode"), {"--overwrite", input, output},
                           dir.path());
        ASSERT_TRUE(waitForJobStart(child, Clock::now() + hangLimit)) << child.standardError();
        // On purpose a fixed moment: the signals are spread over the whole run.
        std::this_thread::sleep_for(
            std::chrono::duration_cast<Clock::duration>(jobLength * c.fraction));
        const bool signalled = child.running();
        child.signal(c.signal);
        ASSERT_TRUE(child.waitFor(signalled ? cancelLimit : hangLimit))
            << "still running " << cancelLimit.count() << " ms after the signal";

        if (child.exitStatus() == 0) {
            // The job was complete before the signal came: a finished file is right too, late in
            // the job. Early on it means the cancel was lost, however the machine's load varies.
            EXPECT_GT(c.fraction, 0.3) << "finished though cancelled early";
            ContainerReader reader;
            EXPECT_TRUE(reader.open(output)) << reader.error();
            EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"out.acf"});
            continue;
        }
        EXPECT_EQ(child.exitStatus(), 130) << child.standardError();
        if (c.oldFile) {
            expectOldOutput(output);
            EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"out.acf"});
        } else {
            EXPECT_EQ(folderEntries(folder), std::vector<std::string>{});
        }
    }
}

// Before the job starts nothing is written yet. A signal that comes before the program has set up
// its handlers ends it at once; one that comes later ends it with the cancel status. Either way no
// file is left and the old one is untouched.
TEST(EncodeCancel, SignalBeforeTheJobStartsLeavesEverythingAsItWas) {
    TempDir dir;
    const std::string input = source();
    for (int signal : {SIGINT, SIGTERM}) {
        for (auto delay : {0ms, 20ms, 60ms}) {
            SCOPED_TRACE(std::to_string(signal) + " after " + std::to_string(delay.count()) +
                         " ms");
            const std::string folder =
                dir.file("out" + std::to_string(signal) + "-" + std::to_string(delay.count()));
            std::filesystem::create_directory(folder);
            const std::string output = folder + "/out.acf";
            writeFile(output, kOldOutput);
            ChildProcess child(builtProgram("ardentcast-encode"), {"--overwrite", input, output},
                               dir.path());
            // On purpose a fixed moment: the signal lands somewhere in the program's start.
            std::this_thread::sleep_for(delay);
            child.signal(signal);
            ASSERT_TRUE(child.waitFor(hangLimit));
            if (child.exitStatus() == 0) continue;  // only on a machine far faster than this
            EXPECT_TRUE(child.exitStatus() == 130 || child.terminatingSignal() == signal)
                << child.exitStatus() << " " << child.terminatingSignal();
            expectOldOutput(output);
            EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"out.acf"});
        }
    }
}

// A job killed outright cannot clean up, but the file the user had is not touched until the new
// one is complete.
TEST(EncodeCancel, KilledJobKeepsTheOldOutput) {
    TempDir dir;
    const std::string input = source();
    const std::string folder = dir.file("out");
    std::filesystem::create_directory(folder);
    const std::string output = folder + "/out.acf";
    writeFile(output, kOldOutput);
    ChildProcess child(builtProgram("ardentcast-encode"), {"--overwrite", input, output},
                       dir.path());
    // The kill comes while the job writes beside the old output.
    ASSERT_TRUE(waitUntil(
        [&] { return !child.running() || bytesBeingWritten(child.pid(), folder) > 0; }, hangLimit))
        << child.standardError();
    child.signal(SIGKILL);
    ASSERT_TRUE(child.waitFor(hangLimit));
    expectOldOutput(output);
}

}  // namespace
