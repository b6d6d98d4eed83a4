#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "job/JobRunner.h"

namespace {

using namespace std::chrono_literals;

// Generous bound for waits that must end; a hang fails the test instead of blocking it.
constexpr auto hangLimit = 20s;

// A job whose writeFile() does what the test says, and which can be held until the test lets it
// go on or cancels it.
class FakeJob : public ContainerJob {
public:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        bool cancelled = false;
        bool destroyed = false;
        int32_t streams = 3;
        std::atomic<int32_t> index{0};
        std::atomic<int32_t> percent{0};
        std::atomic<int32_t> overall{0};
        std::atomic<int64_t> bytes{0};
        std::function<Result()> body;  // runs once released or cancelled
    };

    explicit FakeJob(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    ~FakeJob() override {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->destroyed = true;
    }

    int32_t streamCount() const override {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        return shared_->streams;
    }
    Result writeFile() override {
        {
            std::unique_lock<std::mutex> lock(shared_->mutex);
            // The writer appends seek index streams once it runs.
            shared_->streams *= 2;
            shared_->changed.wait(lock, [&] { return shared_->released || shared_->cancelled; });
            if (shared_->cancelled) return Result::Cancelled;
        }
        return shared_->body ? shared_->body() : Result::Finished;
    }
    std::string lastError() const override { return "the disk is full"; }
    void cancel() override {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->cancelled = true;
        shared_->changed.notify_all();
    }
    int32_t currentStreamIndex() const override { return shared_->index; }
    int32_t currentStreamProgress() const override { return shared_->percent; }
    int32_t overallProgress() const override { return shared_->overall; }
    int64_t bytesWritten() const override { return shared_->bytes; }

private:
    std::shared_ptr<Shared> shared_;
};

struct Fixture {
    std::shared_ptr<FakeJob::Shared> shared = std::make_shared<FakeJob::Shared>();
    std::unique_ptr<JobRunner> runner =
        std::make_unique<JobRunner>(std::make_unique<FakeJob>(shared));

    void release() {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->released = true;
        shared->changed.notify_all();
    }
};

// What both front ends do: start, poll snapshots, read the outcome.
TEST(JobRunner, ReportsProgressThenTheOutcomeWithItsReason) {
    const struct {
        const char* name;
        std::function<ContainerJob::Result()> body;
        ContainerJob::Result result;
        std::string reason;
    } cases[] = {
        {"finished", [] { return ContainerJob::Result::Finished; }, ContainerJob::Result::Finished,
         ""},
        {"failed", [] { return ContainerJob::Result::Failed; }, ContainerJob::Result::Failed,
         "the disk is full"},
        {"exception", []() -> ContainerJob::Result { throw std::runtime_error("no more threads"); },
         ContainerJob::Result::Failed, "no more threads"},
        {"out of memory", []() -> ContainerJob::Result { throw std::bad_alloc(); },
         ContainerJob::Result::Failed, "out of memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.shared->body = c.body;
        ASSERT_TRUE(f.runner->start());
        f.shared->index = 1;
        f.shared->percent = 40;
        f.shared->overall = 70;
        f.shared->bytes = 5000000000;  // past 4 GiB
        const JobRunner::Snapshot running = f.runner->snapshot();
        EXPECT_FALSE(running.ended);
        EXPECT_EQ(running.streamIndex, 1);
        EXPECT_EQ(running.streamCount, 3);  // counted before the writer added its own streams
        EXPECT_EQ(running.streamPercent, 40);
        EXPECT_EQ(running.jobPercent, 70);
        EXPECT_EQ(running.bytesWritten, 5000000000);
        EXPECT_FALSE(f.runner->waitForEnd(10ms));

        f.shared->index = 3;
        f.release();
        ASSERT_TRUE(f.runner->waitForEnd(hangLimit));
        const JobRunner::Snapshot ended = f.runner->snapshot();
        EXPECT_TRUE(ended.ended);
        EXPECT_EQ(ended.streamPercent, 100);  // past the last stream
        EXPECT_EQ(f.runner->result(), c.result);
        EXPECT_EQ(f.runner->reason(), c.reason);
    }
}

TEST(JobRunner, CancelEndsTheJobAndCanBeRepeated) {
    Fixture f;
    ASSERT_TRUE(f.runner->start());
    f.runner->cancel();
    f.runner->cancel();
    ASSERT_TRUE(f.runner->waitForEnd(hangLimit));
    EXPECT_EQ(f.runner->result(), ContainerJob::Result::Cancelled);
    EXPECT_EQ(f.runner->reason(), "");
    f.runner->cancel();  // after the end: nothing happens
}

// A front end that goes away (a closed window, a second Ctrl-C) never leaves a job behind.
TEST(JobRunner, DestroyingARunningJobCancelsItAndWaitsForIt) {
    Fixture f;
    ASSERT_TRUE(f.runner->start());
    f.runner.reset();
    std::lock_guard<std::mutex> lock(f.shared->mutex);
    EXPECT_TRUE(f.shared->cancelled);
    EXPECT_TRUE(f.shared->destroyed);
}

TEST(JobRunner, StartsOnlyOnce) {
    Fixture f;
    ASSERT_TRUE(f.runner->start());
    EXPECT_FALSE(f.runner->start());
    f.release();
    ASSERT_TRUE(f.runner->waitForEnd(hangLimit));
    EXPECT_EQ(f.runner->result(), ContainerJob::Result::Finished);
}

}  // namespace
