#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "container/PageQueue.h"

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

TEST(PageQueueTest, WaitNotEmptyLeavesThePageQueued) {
    PageQueue queue;
    auto waited = std::async(std::launch::async, [&] { queue.waitNotEmpty(); });
    queue.push(pageWithDuration(5));
    waited.get();
    EXPECT_FALSE(queue.empty());
    EXPECT_EQ(queue.pop()->duration, 5);
}

TEST(PageQueueTest, CloseWakesEveryWaiterAndDrainsFirst) {
    PageQueue queue;
    auto popper = std::async(std::launch::async, [&] { return queue.pop(); });
    auto waiter = std::async(std::launch::async, [&] { queue.waitNotEmpty(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue.close();
    EXPECT_EQ(popper.get(), nullptr);
    waiter.get();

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
