// An encoding that does not finish, however it ends, leaves the folder as it found it: an
// existing output byte for byte, and no unfinished file under any name.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/OldOutput.h"
#include "tests/support/OpenOutputs.h"
#include "tests/support/SourceClips.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMedia.h"
#include "tests/support/WaitUntil.h"

namespace {

// Bytes of the output that show the job is well into writing its bodies.
constexpr int64_t kWellIn = 64 * 1024;

// Whether the file system of the folder has unnamed files; without them a killed job leaves its
// hidden file behind (never anything under the output's name).
bool hasUnnamedFiles(const std::string& folder) {
    const int descriptor = ::open(folder.c_str(), O_TMPFILE | O_RDWR, 0600);
    if (descriptor < 0) return false;
    ::close(descriptor);
    return true;
}

TEST(EncodeReplace, JobStoppedBySignalLeavesTheFolderAsItWas) {
    const std::string input = clips::vga(20);
    struct Case {
        const char* name;
        int signal;
        bool existing;
    };
    const std::vector<Case> cases = {{"killed, new output", SIGKILL, false},
                                     {"killed, existing output", SIGKILL, true},
                                     {"interrupted, existing output", SIGINT, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string output = dir.file("out.acf");
        const std::string previous = "an earlier output the user keeps";
        if (c.existing) writeFile(output, previous);
        const std::vector<std::string> before = folderEntries(dir.path());

        const std::string program = builtProgram("ardentcast-encode");
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::execl(program.c_str(), program.c_str(), "--quiet", "--overwrite", input.c_str(),
                    output.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Well into the bodies, with the output open: past the header and the first pages.
        EXPECT_TRUE(
            waitUntil([&] { return bytesBeingWritten(pid, dir.path()) > kWellIn; }, hangLimit))
            << "the job never wrote its output";
        EXPECT_EQ(fileExists(output), c.existing);
        EXPECT_EQ(readFile(output), c.existing ? previous : "");
        ::kill(pid, c.signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (c.signal == SIGKILL) {
            EXPECT_TRUE(WIFSIGNALED(status));
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
        }
        std::vector<std::string> after = folderEntries(dir.path());
        if (c.signal == SIGKILL && !hasUnnamedFiles(dir.path())) {
            const auto hidden = [](const std::string& name) {
                return name.rfind(".out.acf.", 0) == 0;
            };
            after.erase(std::remove_if(after.begin(), after.end(), hidden), after.end());
        }
        EXPECT_EQ(after, before);
        if (c.existing) {
            EXPECT_EQ(readFile(output), previous);
        }
    }
}

}  // namespace
