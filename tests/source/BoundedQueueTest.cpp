#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <limits>
#include <string>
#include <vector>

#include "source/BoundedQueue.h"

namespace {

using namespace std::chrono_literals;

constexpr std::size_t unlimited = std::numeric_limits<std::size_t>::max();

// Items are their own weight.
BoundedQueue<std::size_t> weighed(std::size_t capacity, std::size_t maxWeight) {
    return BoundedQueue<std::size_t>(capacity, maxWeight, [](const std::size_t& w) { return w; });
}

// The producer is held up at whichever limit it reaches first, and let go as soon as the consumer
// takes an item.
TEST(BoundedQueue, IsFullAtItsCountOrItsWeight) {
    const struct {
        const char* name;
        std::size_t capacity;
        std::size_t maxWeight;
        std::vector<std::size_t> taken;  // pushed without waiting
    } cases[] = {
        {"count", 3, unlimited, {1, 1, 1}},
        {"weight", 10, 100, {60, 50}},
        // An empty queue always takes one item, or an item heavier than the limit could never go.
        {"one item heavier than the limit", 10, 100, {500}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto queue = weighed(c.capacity, c.maxWeight);
        for (std::size_t weight : c.taken) ASSERT_TRUE(queue.push(weight));
        auto held = std::async(std::launch::async, [&] { return queue.push(1); });
        EXPECT_EQ(held.wait_for(30ms), std::future_status::timeout);
        std::size_t item = 0;
        ASSERT_EQ(queue.pop(item), BoundedQueue<std::size_t>::Result::Item);
        EXPECT_EQ(item, c.taken.front());
        ASSERT_EQ(held.wait_for(20s), std::future_status::ready);
        EXPECT_TRUE(held.get());
    }
}

TEST(BoundedQueue, CloseEndsAfterWhatIsQueuedAndShutdownDropsIt) {
    using Result = BoundedQueue<std::size_t>::Result;
    auto closed = weighed(4, unlimited);
    ASSERT_TRUE(closed.push(7));
    closed.close();
    EXPECT_FALSE(closed.push(8));
    std::size_t item = 0;
    EXPECT_EQ(closed.pop(item), Result::Item);
    EXPECT_EQ(item, 7u);
    EXPECT_EQ(closed.pop(item), Result::End);

    // Both sides wake: a producer held up by a full queue, and the consumer, even with items left.
    auto abandoned = weighed(1, unlimited);
    ASSERT_TRUE(abandoned.push(1));
    auto held = std::async(std::launch::async, [&] { return abandoned.push(2); });
    EXPECT_EQ(held.wait_for(30ms), std::future_status::timeout);
    abandoned.shutdown();
    ASSERT_EQ(held.wait_for(20s), std::future_status::ready);
    EXPECT_FALSE(held.get());
    EXPECT_TRUE(abandoned.isShutDown());
    EXPECT_EQ(abandoned.pop(item), Result::Shutdown);
}

}  // namespace
