// What a chosen source holds, found off the front end's thread: each request reported once, its
// probe before its still, and a newer request winning over one under way or not yet begun.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "job/SourceProbe.h"
#include "source/SourceMediaInfo.h"
#include "tests/support/SourceClips.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;

// Keeps every report, in the order they came, for the test's thread to read.
class Reported {
public:
    SourceProbe::Reports reports() {
        SourceProbe::Reports reports;
        reports.probed = [this](SourceProbe::Finding finding) {
            std::lock_guard<std::mutex> lock(mutex_);
            findings_.push_back(std::move(finding));
            order_.push_back("probe " + std::to_string(findings_.back().ticket));
        };
        reports.stillMade = [this](SourceProbe::Still still) {
            std::lock_guard<std::mutex> lock(mutex_);
            stills_.push_back(std::move(still));
            order_.push_back("still " + std::to_string(stills_.back().ticket));
        };
        return reports;
    }
    std::vector<SourceProbe::Finding> findings() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return findings_;
    }
    std::vector<SourceProbe::Still> stills() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return stills_;
    }
    std::vector<std::string> order() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return order_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<SourceProbe::Finding> findings_;
    std::vector<SourceProbe::Still> stills_;
    std::vector<std::string> order_;
};

TEST(SourceProbe, ReportsWhatEachPathHoldsAndItsStill) {
    TempDir dir;
    writeFile(dir.file("notes.txt"), "Not a video: a shopping list.\n");
    struct Case {
        const char* name;
        std::string path;
        bool still;     // a still is asked for
        bool file;      // the path names a regular file
        bool probed;    // and it opened as media
        int32_t width;  // of the source
        bool picture;   // the still shows something
        int32_t stillWidth, stillHeight;
    };
    const Case cases[] = {
        {"a video", clips::avi(), true, true, true, 320, true, 96, 72},
        {"a wide video", clips::widescreen(), true, true, true, 640, true, 96, 54},
        {"a video, no still asked for", clips::avi(), false, true, true, 320, false, 0, 0},
        {"sound only", clips::audioOnly(), true, true, true, 0, false, 0, 0},
        {"a text file", dir.file("notes.txt"), true, true, false, 0, false, 0, 0},
        {"a missing file", dir.file("missing.avi"), true, false, false, 0, false, 0, 0},
        {"a folder", dir.path(), true, false, false, 0, false, 0, 0},
        {"nothing typed yet", "", true, false, false, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reported reported;
        SourceProbe probe(reported.reports());
        const uint64_t ticket = c.still ? probe.request(c.path, 96, 72) : probe.request(c.path);
        const bool stillComes = c.still && c.file;
        ASSERT_TRUE(WAIT_UNTIL(reported.findings().size() == 1 &&
                               reported.stills().size() == (stillComes ? 1u : 0u)));

        const SourceProbe::Finding finding = reported.findings()[0];
        EXPECT_EQ(finding.ticket, ticket);
        EXPECT_EQ(finding.path, c.path);
        ASSERT_EQ(finding.info != nullptr, c.file);
        EXPECT_EQ(finding.stillFollows, stillComes);
        if (c.file) {
            EXPECT_EQ(finding.info->isProbed(), c.probed);
            EXPECT_EQ(finding.info->getWidth(), c.width);
        }
        if (stillComes) {
            const SourceProbe::Still still = reported.stills()[0];
            EXPECT_EQ(still.ticket, ticket);
            EXPECT_EQ(still.picture.empty(), !c.picture);
            EXPECT_EQ(still.picture.width, c.stillWidth);
            EXPECT_EQ(still.picture.height, c.stillHeight);
            EXPECT_EQ(reported.order(),
                      (std::vector<std::string>{"probe " + std::to_string(ticket),
                                                "still " + std::to_string(ticket)}));
        }
    }
}

// A prober the test holds: each probe waits until the test lets it go or it is interrupted, and
// says which of the two ended it.
class HeldProber {
public:
    SourceProbe::Prober prober() {
        return [this](const std::string& path, const std::atomic<bool>& interrupt) {
            std::unique_lock<std::mutex> lock(mutex_);
            started_.push_back(path);
            changed_.notify_all();
            // The interrupt is a plain flag that nobody signals here, so it is looked at often.
            while (!released_ && !interrupt.load()) changed_.wait_for(lock, 2ms);
            interrupted_.push_back(interrupt.load());
            return std::shared_ptr<const SourceMediaInfo>();
        };
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    std::vector<std::string> started() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return started_;
    }
    std::vector<bool> interrupted() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return interrupted_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    std::vector<std::string> started_;
    std::vector<bool> interrupted_;
};

// Files of their own, so the prober is reached (it is only asked about regular files).
struct ThreeFiles {
    ThreeFiles() {
        for (const std::string& name : names) writeFile(dir.file(name), name);
    }
    std::string path(int index) const { return dir.file(names[index]); }
    TempDir dir;
    const std::vector<std::string> names = {"a.avi", "b.avi", "c.avi"};
};

TEST(SourceProbe, ANewerRequestInterruptsTheOneUnderWayAndReplacesOneNotBegun) {
    ThreeFiles files;
    HeldProber held;
    Reported reported;
    SourceProbe probe(reported.reports(), held.prober());

    const uint64_t first = probe.request(files.path(0));
    ASSERT_TRUE(WAIT_UNTIL(held.started().size() == 1));
    // The second comes while the first is under way, the third before the second has begun.
    const uint64_t second = probe.request(files.path(1));
    const uint64_t third = probe.request(files.path(2));
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    ASSERT_TRUE(WAIT_UNTIL(held.started().size() == 2));
    held.release();
    ASSERT_TRUE(WAIT_UNTIL(reported.findings().size() == 1));

    EXPECT_EQ(held.started(), (std::vector<std::string>{files.path(0), files.path(2)}));
    EXPECT_EQ(held.interrupted(), (std::vector<bool>{true, false}));
    EXPECT_EQ(reported.findings()[0].ticket, third) << "only the newest request is reported";
    EXPECT_EQ(reported.findings()[0].path, files.path(2));
}

// However long a probe would take, the owner can go at once: the probe is interrupted, its thread
// joined, and nothing is reported afterwards.
TEST(SourceProbe, GoingAwayInterruptsTheProbeUnderWay) {
    ThreeFiles files;
    HeldProber held;
    Reported reported;
    auto probe = std::make_unique<SourceProbe>(reported.reports(), held.prober());
    probe->request(files.path(0));
    ASSERT_TRUE(WAIT_UNTIL(held.started().size() == 1));

    auto gone = std::async(std::launch::async, [&] { probe.reset(); });
    ASSERT_TRUE(WAIT_UNTIL(gone.wait_for(0s) == std::future_status::ready))
        << "the owner waited for the probe to finish";
    EXPECT_EQ(held.interrupted(), std::vector<bool>{true});
    EXPECT_TRUE(reported.findings().empty());
}

// The real probe gives up as soon as it is interrupted, so a slow file cannot hold up the next.
TEST(SourceProbe, TheFilesProbeStopsAtItsInterrupt) {
    for (const bool interrupted : {false, true}) {
        SCOPED_TRACE(interrupted ? "interrupted" : "left alone");
        const std::atomic<bool> interrupt{interrupted};
        const auto info = SourceProbe::probeFile(clips::avi(), interrupt);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->isProbed(), !interrupted);
        EXPECT_EQ(info->getWidth(), interrupted ? 0 : 320);
    }
}

}  // namespace
