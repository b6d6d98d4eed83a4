// The job's workers and picture budget: no more chunk encoders than asked for, turns taken
// heaviest profile first and otherwise in the order asked, and a front waiting for room woken by
// room or by a stop.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "encode/ChunkScheduler.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;

// Threads of this process with the scheduler's worker name.
int namedWorkers() {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == ChunkScheduler::kWorkerName) ++count;
    }
    return count;
}

// Tasks that hold their worker until released, recording when each started and how many ran at
// once.
class HeldTasks {
public:
    std::function<void()> task(int id) {
        return [this, id] {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                started_.push_back(id);
                ++running_;
                mostAtOnce_ = std::max(mostAtOnce_, running_);
            }
            std::unique_lock<std::mutex> lock(mutex_);
            released_.wait(lock, [this] { return release_; });
            --running_;
            ++finished_;
        };
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        release_ = true;
        released_.notify_all();
    }
    int running() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return running_;
    }
    int finished() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return finished_;
    }
    int mostAtOnce() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return mostAtOnce_;
    }
    std::vector<int> started() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return started_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
    int running_ = 0;
    int mostAtOnce_ = 0;
    int finished_ = 0;
    std::vector<int> started_;
};

TEST(ChunkScheduler, RunsNoMoreTasksAtOnceThanItsThreadsInTheOrderGiven) {
    constexpr int tasks = 8;
    for (int threads : {1, 2, 3}) {
        SCOPED_TRACE(threads);
        HeldTasks held;
        {
            ChunkScheduler scheduler(threads);
            for (int i = 0; i < tasks; ++i) ASSERT_TRUE(scheduler.submit(held.task(i)));
            ASSERT_TRUE(WAIT_UNTIL(held.running() == threads));
            // Every worker is busy and the others wait: the process has as many workers as the
            // cap, no more.
            EXPECT_EQ(namedWorkers(), threads);
            held.release();
            ASSERT_TRUE(WAIT_UNTIL(held.finished() == tasks));
        }
        EXPECT_EQ(held.mostAtOnce(), threads);
        // The first tasks in are the first to start; with one worker, all of them in order.
        std::vector<int> started = held.started();
        ASSERT_EQ(started.size(), static_cast<std::size_t>(tasks));
        std::sort(started.begin(), started.begin() + threads);
        for (int i = 0; i < threads; ++i) EXPECT_EQ(started[i], i);
        if (threads == 1) {
            EXPECT_TRUE(std::is_sorted(started.begin(), started.end()));
        }
    }
    EXPECT_EQ(namedWorkers(), 0) << "the workers end with their scheduler";
}

// Turns waiting for the one worker: the heaviest profile's first, so that its long chunk is not
// what the job's end waits for; equal weights in the order asked.
TEST(ChunkScheduler, TheHeaviestProfilesTurnGoesFirstAndEqualsInTheOrderAsked) {
    HeldTasks held;
    {
        ChunkScheduler scheduler(1);
        // Holds the worker while the others queue up behind it.
        ASSERT_TRUE(scheduler.submit(held.task(0), 1.0));
        ASSERT_TRUE(WAIT_UNTIL(held.running() == 1));
        const double weights[] = {1.0, 3.0, 2.0, 3.0, 1.0};
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(scheduler.submit(held.task(i + 1), weights[i]));
        held.release();
        ASSERT_TRUE(WAIT_UNTIL(held.finished() == 6));
    }
    EXPECT_EQ(held.started(), (std::vector<int>{0, 2, 4, 3, 1, 5}));
}

// A front that finds no room waits, and is woken by room given back or by its own stop; a
// picture larger than the whole budget still gets through once nothing else is held, or it
// would wait for ever.
TEST(ChunkScheduler, AFrontWaitsForRoomUntilRoomOrItsStopComes) {
    struct Case {
        const char* name;
        bool stop;  // woken by its stop instead of by room
    };
    const Case cases[] = {{"room given back", false}, {"stopped", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChunkScheduler scheduler(1);
        scheduler.enrol(100, 10, 25.0);
        const int64_t budget = scheduler.budget();
        ASSERT_EQ(budget, ChunkScheduler::kPicturesAhead * 100);
        ChunkScheduler::Reservation all = scheduler.reserve(budget, std::atomic<bool>(false));
        ASSERT_EQ(scheduler.reserved(), budget);

        std::atomic<bool> stopped{false};
        auto waiter = std::async(std::launch::async, [&] {
            ChunkScheduler::Reservation one = scheduler.reserve(100, stopped);
            return scheduler.reserved();
        });
        EXPECT_EQ(scheduler.reserved(), budget);  // the waiter has taken nothing
        if (c.stop) {
            stopped = true;
            scheduler.wake();
            ASSERT_EQ(waiter.wait_for(20s), std::future_status::ready);
            EXPECT_EQ(waiter.get(), budget) << "a stopped front reserves nothing";
        } else {
            all.reset();
            ASSERT_EQ(waiter.wait_for(20s), std::future_status::ready);
            EXPECT_EQ(waiter.get(), 100);
        }
    }

    ChunkScheduler scheduler(1);
    scheduler.enrol(100, 10, 25.0);
    ChunkScheduler::Reservation huge =
        scheduler.reserve(10 * scheduler.budget(), std::atomic<bool>(false));
    EXPECT_EQ(scheduler.reserved(), 10 * scheduler.budget());
    huge.reset();
    EXPECT_EQ(scheduler.reserved(), 0);
}

}  // namespace
