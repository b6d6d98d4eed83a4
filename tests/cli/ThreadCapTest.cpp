// The one setting that caps the video encoders, as the system sees the programs' threads: the
// encoder's --threads, and a batch that shares the cores among the jobs it runs side by side.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/ProcessorCores.h"
#include "encode/ChunkScheduler.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SourceClips.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMedia.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;

// Threads of the process that are video encoders; 0 once it has ended.
int encoderThreads(pid_t pid) {
    int count = 0;
    std::error_code error;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (std::filesystem::directory_iterator task(tasks, error), end; !error && task != end;
         task.increment(error)) {
        std::ifstream comm(task->path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == ChunkScheduler::kWorkerName) ++count;
    }
    return count;
}

TEST(ThreadCap, NoMoreVideoEncodersRunAtOnceThanAllowed) {
    struct Case {
        const char* name;
        const char* program;
        std::vector<std::string> arguments;
        int cap;
    };
    TempDir dir;
    const std::string source = clips::longerAvi(6);
    writeFile(dir.file("clips.tsv"),
              source + "\t" + dir.file("a.acf") + "\n" + source + "\t" + dir.file("b.acf") + "\n");
    const int cores = ProcessorCores::usable();
    const Case cases[] = {
        {"one thread",
         "ardentcast-encode",
         {"--quiet", "--threads", "1", source, dir.file("one.acf")},
         1},
        {"two threads",
         "ardentcast-encode",
         {"--quiet", "--threads", "2", source, dir.file("two.acf")},
         2},
        // Two jobs at once share the cores: neither runs encoders on the other's.
        {"a batch of two jobs",
         "ardentcast-batch",
         {"--quiet", "--jobs", "2", dir.file("clips.tsv")},
         2 * std::max(1, cores / 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildProcess child(builtProgram(c.program), c.arguments, dir.path());
        ASSERT_TRUE(child.started());
        int most = 0;
        // Looked at every 2 ms for as long as the program runs.
        waitUntil(
            [&] {
                most = std::max(most, encoderThreads(child.pid()));
                return !child.running();
            },
            120s, 2ms);
        ASSERT_TRUE(child.waitFor(10s));
        EXPECT_EQ(child.exitStatus(), 0) << child.standardError();
        EXPECT_LE(most, c.cap);
        EXPECT_GE(most, 1) << "no encoder was seen at work";
    }
}

}  // namespace
