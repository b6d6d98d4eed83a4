// The hidden name of a file being written beside its destination: it carries the writer's process
// id and host, and only names of that shape, for that destination, are read back as staging
// files, since a later run removes what they name.

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "container/CryptedFileOutputStream.h"
#include "container/StagingName.h"
#include "tests/support/TempDir.h"

namespace {

TEST(StagingName, ComposedNamesReadBackAsTheirWriter) {
    const struct {
        const char* host;
        const char* destination;
        long pid;
        unsigned counter;
        const char* path;
    } cases[] = {
        {"node7", "/clips/out/a.acf", 4242, 0, "/clips/out/.a.acf.4242-0.node7.part"},
        {"node7.cluster.example", "/clips/out/a.b.acf", 1, 17,
         "/clips/out/.a.b.acf.1-17.node7.cluster.example.part"},
        {"", "/a.acf", 99, 3, "/.a.acf.99-3.part"},
        {"box", "a.acf", 5, 0, "./.a.acf.5-0.box.part"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string path = StagingName::compose(c.destination, c.pid, c.counter, c.host);
        EXPECT_EQ(path, c.path);
        const std::string destinationName =
            std::string(c.destination).substr(std::string(c.destination).rfind('/') + 1);
        const auto writer = StagingName::parse(path.substr(path.rfind('/') + 1), destinationName);
        ASSERT_TRUE(writer.has_value());
        EXPECT_EQ(writer->pid, c.pid);
        EXPECT_EQ(writer->host, c.host);
    }
}

TEST(StagingName, OtherNamesAreNoStagingFiles) {
    for (const char* name : {
             ".b.acf.4242-0.node7.part",     // another destination
             ".a.acf.4242-0.node7.partial",  // another ending
             "a.acf.4242-0.node7.part",      // not hidden
             ".a.acf.notes.part",            // no writer
             ".a.acf.4242.node7.part",       // no counter
             ".a.acf.-0.node7.part",         // no process id
             ".a.acf.42x-0.node7.part",      // a process id that is no number
             ".a.acf..part",
             ".a.acf.part",
         }) {
        EXPECT_FALSE(StagingName::parse(name, "a.acf").has_value()) << name;
    }
}

// Where the folder takes no nameless file, the stream's hidden name says who writes it.
TEST(StagingName, AStreamStagedUnderANameNamesThisProcessAndHost) {
    TempDir dir;
    CryptedFileOutputStream out(dir.file("v.acf"), CryptedFileOutputStream::Staging::Named);
    ASSERT_FALSE(out.failed()) << out.lastError();
    const std::string path = out.temporaryPath();
    const auto writer = StagingName::parse(path.substr(path.rfind('/') + 1), "v.acf");
    ASSERT_TRUE(writer.has_value()) << path;
    EXPECT_EQ(writer->pid, static_cast<long>(::getpid()));
    EXPECT_EQ(writer->host, StagingName::thisHost());
    EXPECT_FALSE(writer->host.empty());
    out.close();
}

}  // namespace
