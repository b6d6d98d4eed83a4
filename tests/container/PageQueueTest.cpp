#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "container/PageQueue.h"
#include "container/PageSignal.h"
#include "tests/support/SideCall.h"

namespace {

std::unique_ptr<PageRecord> pageWithDuration(int32_t duration) {
    auto record = std::make_unique<PageRecord>();
    record->duration = duration;
    return record;
}

TEST(PageQueueTest, PopsInPushOrder) {
    PageQueue queue;
    for (int32_t d : {3, 1, 2}) queue.push(pageWithDuration(d));
    EXPECT_FALSE(queue.empty());
    for (int32_t d : {3, 1, 2}) EXPECT_EQ(queue.pop()->duration, d);
    EXPECT_TRUE(queue.empty());
}

TEST(PageQueueTest, PopWaitsForAPushFromAnotherThread) {
    PageQueue queue;
    auto popped = std::async(std::launch::async, [&] { return queue.pop(); });
    EXPECT_EQ(popped.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    queue.push(pageWithDuration(7));
    std::unique_ptr<PageRecord> record = popped.get();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->duration, 7);
}

// The muxer looks without waiting: what is queued, how much playing time it holds, and whether
// the stream was closed, in that order.
TEST(PageQueueTest, TryPopTellsPagesEmptinessAndTheEndApart) {
    PageQueue queue;
    std::unique_ptr<PageRecord> page;
    EXPECT_EQ(queue.tryPop(page), PageQueue::Take::Empty);
    EXPECT_FALSE(queue.hasNews());
    for (int32_t d : {40, 2}) queue.push(pageWithDuration(d));
    EXPECT_EQ(queue.queuedDuration(), 42);
    EXPECT_TRUE(queue.hasNews());
    queue.close();
    ASSERT_EQ(queue.tryPop(page), PageQueue::Take::Page);
    EXPECT_EQ(page->duration, 40);
    EXPECT_EQ(queue.queuedDuration(), 2);
    ASSERT_EQ(queue.tryPop(page), PageQueue::Take::Page);
    EXPECT_EQ(queue.queuedDuration(), 0);
    EXPECT_EQ(queue.tryPop(page), PageQueue::Take::Closed);
    EXPECT_TRUE(queue.hasNews());
}

// One signal serves the queues of every track: a push or a close on any of them wakes the
// muxer sleeping on it, even one that came between its look at the queues and its sleep.
TEST(PageQueueTest, PushAndCloseRingTheSignalOfEveryQueue) {
    auto signal = std::make_shared<PageSignal>();
    PageQueue audio;
    PageQueue video;
    audio.setSignal(signal);
    video.setSignal(signal);
    for (auto ring : std::vector<std::function<void()>>{[&] { video.push(pageWithDuration(1)); },
                                                        [&] { audio.close(); }}) {
        const uint64_t seen = signal->count();
        SideCall<void> woken([&] { signal->waitPast(seen); });
        ASSERT_TRUE(woken.waitUntilAsleep());
        EXPECT_EQ(woken.result().wait_for(std::chrono::seconds(0)), std::future_status::timeout);
        ring();
        EXPECT_EQ(woken.result().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    }
    const uint64_t seen = signal->count();
    video.push(pageWithDuration(1));
    signal->waitPast(seen);  // rung before the wait: returns at once
}

TEST(PageQueueTest, CloseWakesAWaiterAndDrainsFirst) {
    PageQueue queue;
    SideCall<std::unique_ptr<PageRecord>> popper([&] { return queue.pop(); });
    ASSERT_TRUE(popper.waitUntilAsleep());
    queue.close();
    EXPECT_EQ(popper.result().get(), nullptr);

    // Pages queued before or after close are still handed out before the end is reported.
    PageQueue drained;
    drained.push(pageWithDuration(1));
    drained.close();
    drained.push(pageWithDuration(2));
    EXPECT_EQ(drained.pop()->duration, 1);
    EXPECT_EQ(drained.pop()->duration, 2);
    EXPECT_EQ(drained.pop(), nullptr);
    EXPECT_EQ(drained.pop(), nullptr);
}

TEST(PageQueueTest, ManyPagesFromAProducerThreadArriveInOrder) {
    PageQueue queue;
    constexpr int32_t kPages = 2000;
    std::thread producer([&] {
        for (int32_t i = 0; i < kPages; ++i) queue.push(pageWithDuration(i));
        queue.close();
    });
    int32_t expected = 0;
    while (std::unique_ptr<PageRecord> record = queue.pop()) {
        EXPECT_EQ(record->duration, expected);
        ++expected;
    }
    producer.join();
    EXPECT_EQ(expected, kPages);
}

}  // namespace
