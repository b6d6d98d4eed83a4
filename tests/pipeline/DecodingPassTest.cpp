// The decoding pass a job's profiles share, with stand-in profiles: what each gets, and how a
// cancel or one profile's failure stops them all.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/DecodingPass.h"
#include "tests/support/MemoryOutputStream.h"
#include "tests/support/RecordingSink.h"
#include "tests/support/SourceClips.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;

// Generous bound for calls that must not hang; a hang fails the test instead of blocking it.
constexpr auto hangLimit = 20s;

// A profile whose "body" is its name, written once its sinks have seen the whole source (or
// the pass stopped). Its video sink is slow, so a whole pass takes well over a second.
class FakeProfile : public PassProfile {
public:
    FakeProfile(DecodingPass& pass, std::string name) : pass_(pass), name_(std::move(name)) {
        video.onSample = [](const MediaSample&, int64_t) { std::this_thread::sleep_for(20ms); };
    }

    bool startEncoders() override {
        started = true;
        return !refuseStart;
    }
    void muxBody(OutputStream& out) override {
        const std::string body = "body of " + name_;
        out.write(reinterpret_cast<const uint8_t*>(body.data()), static_cast<int64_t>(body.size()));
        if (failWhileMuxing) {
            std::lock_guard<std::mutex> lock(mutex_);
            failure_ = name_ + " broke";
            return;
        }
        if (throwWhileMuxing) throw std::runtime_error(name_ + " broke");
        std::unique_lock<std::mutex> lock(mutex_);
        // The sinks do not signal their end; a short poll is enough here.
        while (!aborted_ && !(video.ends() == 1 && audio.ends() == 1)) {
            changed_.wait_for(lock, 5ms);
        }
    }
    void stop() override {
        std::lock_guard<std::mutex> lock(mutex_);
        aborted_ = true;
        changed_.notify_all();
    }
    std::string failureReason() const override {
        if (refuseStart) return "the encoder of " + name_ + " refused";
        std::lock_guard<std::mutex> lock(mutex_);
        return failure_;
    }

    std::string connect() {
        return pass_.connect(*this, video, MajorType::Video, audio, MajorType::Audio, 0.0, 0.0);
    }

    RecordingSink video{RecordingSink::allLayouts()};
    RecordingSink audio{true};
    bool refuseStart = false;
    bool failWhileMuxing = false;
    bool throwWhileMuxing = false;
    bool started = false;

private:
    DecodingPass& pass_;
    const std::string name_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool aborted_ = false;
    std::string failure_;
};

struct Job {
    explicit Job(const std::string& source, int profiles = 3) : pass(source, dir.path()) {
        for (int i = 0; i < profiles; ++i) {
            this->profiles.push_back(std::make_unique<FakeProfile>(pass, std::to_string(i)));
        }
    }
    ~Job() { pass.shutdown(); }

    void connectAll() {
        for (auto& profile : profiles) ASSERT_EQ(profile->connect(), "");
    }
    // Writes every body in order, as the container does; returns each body's bytes.
    std::vector<std::string> writeBodies() {
        std::vector<std::string> bodies;
        for (auto& profile : profiles) {
            MemoryOutputStream out;
            pass.writeBody(*profile, out);
            bodies.emplace_back(out.bytes().begin(), out.bytes().end());
        }
        return bodies;
    }
    std::future<std::vector<std::string>> writeBodiesAsync() {
        return std::async(std::launch::async, [this] { return writeBodies(); });
    }

    TempDir dir;
    DecodingPass pass;
    std::vector<std::unique_ptr<FakeProfile>> profiles;
};

TEST(DecodingPass, EveryProfileGetsTheWholeSourceAndItsOwnBody) {
    Job job(clips::ramp());
    job.connectAll();
    const std::vector<std::string> bodies = job.writeBodies();
    EXPECT_EQ(bodies, (std::vector<std::string>{"body of 0", "body of 1", "body of 2"}));
    for (auto& profile : job.profiles) {
        EXPECT_EQ(profile->video.samples(), 60);
        EXPECT_EQ(profile->video.ends(), 1);
        EXPECT_NEAR(profile->audio.pcmFrames(), 6 * 44100, 0.02 * 44100);
        EXPECT_EQ(profile->audio.ends(), 1);
    }
    EXPECT_EQ(job.pass.failureReason(), "");
    // Spooled bodies leave nothing in the folder.
    EXPECT_TRUE(std::filesystem::is_empty(job.dir.path()));
}

// Whichever profile breaks (the one written straight into the output, or one waiting in its
// spool), every profile stops at once and the job learns why.
// Whether the profile reports its failure or throws it.
TEST(DecodingPass, OneProfilesFailureStopsThemAll) {
    for (int broken = 0; broken < 6; ++broken) {
        const bool throws = broken >= 3;
        SCOPED_TRACE(std::to_string(broken % 3) + (throws ? " throws" : " fails"));
        Job job(clips::ramp());
        job.profiles[broken % 3]->failWhileMuxing = !throws;
        job.profiles[broken % 3]->throwWhileMuxing = throws;
        job.connectAll();
        auto bodies = job.writeBodiesAsync();
        ASSERT_EQ(bodies.wait_for(hangLimit), std::future_status::ready);
        bodies.get();
        EXPECT_NE(job.pass.failureReason().find(std::to_string(broken % 3) + " broke"),
                  std::string::npos)
            << job.pass.failureReason();
        EXPECT_TRUE(job.pass.stopped());
        for (auto& profile : job.profiles) {
            EXPECT_LT(profile->video.samples(), 60);
            EXPECT_EQ(profile->video.ends(), 0);
        }
    }
}

// Whatever the moment, a cancel ends every body promptly, and no sink is fed afterwards.
TEST(DecodingPass, CancelAtAnyMomentStopsThemAll) {
    for (int64_t framesBefore : {0, 10, 40}) {
        SCOPED_TRACE(framesBefore);
        Job job(clips::ramp());
        job.connectAll();
        auto bodies = job.writeBodiesAsync();
        const auto begun = std::chrono::steady_clock::now();
        while (job.profiles[0]->video.samples() < framesBefore &&
               std::chrono::steady_clock::now() - begun < hangLimit) {
            std::this_thread::sleep_for(1ms);
        }
        job.pass.cancel();
        ASSERT_EQ(bodies.wait_for(hangLimit), std::future_status::ready);
        bodies.get();
        EXPECT_EQ(job.pass.failureReason(), "");
        std::vector<int64_t> fed;
        for (auto& profile : job.profiles) fed.push_back(profile->video.samples());
        // Whatever thread of the pass might still feed a sink has done so once this returns.
        job.pass.shutdown();
        for (std::size_t i = 0; i < job.profiles.size(); ++i) {
            EXPECT_EQ(job.profiles[i]->video.samples(), fed[i]);
            EXPECT_LT(fed[i], 60);
            EXPECT_EQ(job.profiles[i]->video.ends(), 0);
        }
    }
}

TEST(DecodingPass, AnEncoderThatRefusesToStartFailsThePassBeforeDecoding) {
    Job job(clips::ramp());
    job.profiles[2]->refuseStart = true;
    job.connectAll();
    auto bodies = job.writeBodiesAsync();
    ASSERT_EQ(bodies.wait_for(hangLimit), std::future_status::ready);
    EXPECT_EQ(job.pass.failureReason(), "the encoder of 2 refused");
    for (auto& profile : job.profiles) EXPECT_EQ(profile->video.samples(), 0);
}

TEST(DecodingPass, ASourceThatCannotBeReadIsRefusedWithTheDecodersWords) {
    Job job(clips::textFile(), 1);
    const std::string reason = job.profiles[0]->connect();
    EXPECT_NE(reason.find("Invalid data found when processing input"), std::string::npos) << reason;
}

// A cancel while the source is still being opened must reach the open, and nothing may run
// afterwards.
TEST(DecodingPass, CancelBeforeConnectingRunsNothing) {
    Job job(clips::ramp());
    job.pass.cancel();
    EXPECT_NE(job.profiles[0]->connect(), "");
    job.writeBodies();
    EXPECT_FALSE(job.profiles[0]->started);
    EXPECT_EQ(job.profiles[0]->video.samples(), 0);
}

// A throw on one of the graph's threads (here memory running out in a sink) is a failure of the
// whole pass: every profile stops, and the job learns why instead of the process ending.
TEST(DecodingPass, AGraphThreadsFailureStopsEveryProfileWithItsReason) {
    Job job(clips::ramp());
    job.profiles[1]->video.onSample = [](const MediaSample&, int64_t index) {
        if (index == 5) throw std::bad_alloc();
        std::this_thread::sleep_for(20ms);
    };
    job.connectAll();
    auto bodies = job.writeBodiesAsync();
    ASSERT_EQ(bodies.wait_for(hangLimit), std::future_status::ready);
    bodies.get();
    EXPECT_NE(job.pass.failureReason().find("out of memory"), std::string::npos)
        << job.pass.failureReason();
    for (auto& profile : job.profiles) {
        EXPECT_LT(profile->video.samples(), 60);
        EXPECT_EQ(profile->video.ends(), 0);
    }
}

// Profiles connect one after the other while the first opens the source; a cancel from another
// thread at any moment of that ends every call promptly and starts nothing.
TEST(DecodingPass, CancelWhileProfilesConnectEndsEveryCall) {
    for (auto delay : {0us, 50us, 200us, 1000us, 3000us, 10000us, 30000us}) {
        SCOPED_TRACE(std::to_string(delay.count()) + " us");
        Job job(clips::mp4());
        auto connecting = std::async(std::launch::async, [&] {
            for (auto& profile : job.profiles) profile->connect();
            job.writeBodies();
        });
        // On purpose a fixed moment: the cancels are spread over the connecting.
        std::this_thread::sleep_for(delay);
        auto cancelled = std::async(std::launch::async, [&] { job.pass.cancel(); });
        ASSERT_EQ(cancelled.wait_for(hangLimit), std::future_status::ready);
        ASSERT_EQ(connecting.wait_for(hangLimit), std::future_status::ready);
        EXPECT_TRUE(job.pass.stopped());
        EXPECT_EQ(job.pass.failureReason(), "");
        std::vector<int64_t> fed;
        for (auto& profile : job.profiles) fed.push_back(profile->video.samples());
        // Whatever thread of the pass might still feed a sink has done so once this returns.
        job.pass.shutdown();
        for (std::size_t i = 0; i < job.profiles.size(); ++i) {
            EXPECT_EQ(job.profiles[i]->video.samples(), fed[i]);
            EXPECT_EQ(job.profiles[i]->video.ends(), 0);
        }
    }
}

}  // namespace
