#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "container/ContainerWriter.h"
#include "job/JobSetup.h"
#include "source/SourceMediaInfo.h"
#include "tests/support/SourceClips.h"
#include "tests/support/TempDir.h"

namespace {

// Counts the opens of one file by anyone, as the kernel sees them: below every layer that could
// open it.
class OpenCounter {
public:
    explicit OpenCounter(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) watch_ = ::inotify_add_watch(fd_, path.c_str(), IN_OPEN);
    }
    ~OpenCounter() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    bool watching() const { return watch_ >= 0; }
    // Opens since the last call.
    int opens() {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0) break;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & IN_OPEN) ++count;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return count;
    }

private:
    int fd_;
    int watch_ = -1;
};

// The probe opens the source once, the job's one decoding pass once more, however many profiles
// it encodes.
TEST(SourceOpens, AJobOpensItsSourceForTheProbeAndForTheDecodingOnly) {
    const std::string source = clips::avi();
    TempDir dir;
    OpenCounter counter(source);
    ASSERT_TRUE(counter.watching());

    const SourceMediaInfo probe(source);
    ASSERT_TRUE(probe.isProbed());
    EXPECT_EQ(counter.opens(), 1);

    JobSettings settings;
    settings.sourcePath = source;
    settings.outputPath = dir.file("three.acf");
    settings.sourceWidth = probe.getWidth();
    settings.sourceHeight = probe.getHeight();
    JobSetup setup;
    auto writer = setup.SetUpEncodingJob(settings, probe);
    EXPECT_EQ(counter.opens(), 0);
    ASSERT_EQ(writer->writeFile(), ContainerWriter::Result::Finished) << writer->lastError();
    EXPECT_EQ(counter.opens(), 1);
}

}  // namespace
