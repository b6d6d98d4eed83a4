/*
 * Drives a SinkOutlet with small pictures and checks order, copies, backpressure, stopping and a
 * failing sink. The test thread delivers pictures, the outlet's own thread hands them to a
 * RecordingSink, and Recorder notes the first byte of each, so a list of numbers tells what was
 * rendered. Promises and futures hold the sink inside a call at a known moment, which makes the
 * states under test repeatable. The tests wait for the ended report before the final checks, since
 * until then the outlet may still call back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "source/SinkOutlet.h"
#include "tests/support/RecordingSink.h"

namespace {

using namespace std::chrono_literals;

// Only a bound for waits that should succeed, so a hang becomes a failure; a passing test does not
// take this long.
constexpr auto hangLimit = 20s;
constexpr int32_t width = 64;
constexpr int32_t height = 48;

// A planar picture of the negotiated size whose every byte is value.
Delivery picture(uint8_t value, int64_t copies = 1) {
    // A full-size luma plane and two chroma planes of a quarter each: 64 * 48 * 3 / 2 = 4608
    // bytes.
    const auto size = static_cast<std::size_t>(width * height * 3 / 2);
    return {std::make_shared<const std::vector<uint8_t>>(size, value), static_cast<int64_t>(size),
            copies};
}

// A video sink configured for those pictures that notes the first byte of every picture.
struct Recorder {
    Recorder() {
        sink.CheckMediaType(MediaType::video(VideoLayout::IYUV, width, height));
        sink.onSample = [this](const MediaSample& sample, int64_t index) {
            {
                // Held only for the note. whileRendering may block for long, and seen() must still
                // get the lock meanwhile.
                std::lock_guard<std::mutex> lock(mutex);
                values.push_back(sample.data[0]);
            }
            if (whileRendering) whileRendering(index);
        };
    }
    std::vector<int> seen() {
        std::lock_guard<std::mutex> lock(mutex);
        return values;
    }

    RecordingSink sink{{VideoLayout::IYUV}};
    std::function<void(int64_t index)> whileRendering;
    std::mutex mutex;
    std::vector<int> values;
};

// The outlet's thread, with what it reports.
struct Started {
    explicit Started(SinkOutlet& outlet) {
        outlet.start(
            [this](const std::string& reason) {
                std::lock_guard<std::mutex> lock(mutex);
                failures.push_back(reason);
            },
            [this] { ended.set_value(); });
    }
    std::vector<std::string> failuresSoFar() {
        std::lock_guard<std::mutex> lock(mutex);
        return failures;
    }
    std::mutex mutex;
    std::vector<std::string> failures;
    // A promise can be set only once, so a second report of the end would throw.
    std::promise<void> ended;
};

TEST(SinkOutlet, DeliversInOrderWithTheirCopiesThenTheEnd) {
    Recorder recorder;
    SinkOutlet outlet(recorder.sink, 2);
    Started started(outlet);
    for (const Delivery& delivery : {picture(1), picture(2, 3), picture(3)}) {
        ASSERT_TRUE(outlet.deliver(delivery));
    }
    outlet.end();
    ASSERT_EQ(started.ended.get_future().wait_for(hangLimit), std::future_status::ready);
    // The second picture asks for three copies, and each copy is a sample of its own to the sink.
    EXPECT_EQ(recorder.seen(), (std::vector<int>{1, 2, 2, 2, 3}));
    EXPECT_EQ(recorder.sink.ends(), 1);
    EXPECT_FALSE(recorder.sink.overlapped());
    EXPECT_EQ(recorder.sink.wrongSizes(), 0);
    EXPECT_TRUE(started.failuresSoFar().empty());
}

// How far decoding may run ahead of this sink: a full backlog holds the producer until the sink
// takes the next picture.
TEST(SinkOutlet, HoldsTheProducerUpOnceTheBacklogIsFull) {
    Recorder recorder;
    std::promise<void> inFirstCall;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    recorder.whileRendering = [&](int64_t index) {
        // Only the first call blocks; setting the promise again in a later call would throw.
        if (index != 0) return;
        inFirstCall.set_value();
        released.wait();
    };
    SinkOutlet outlet(recorder.sink, 2);
    Started started(outlet);
    ASSERT_TRUE(outlet.deliver(picture(1)));
    ASSERT_EQ(inFirstCall.get_future().wait_for(hangLimit), std::future_status::ready);
    // The first picture is already in the sink and no longer in the backlog, so these two fill its
    // two places and a fourth has to wait.
    ASSERT_TRUE(outlet.deliver(picture(2)));
    ASSERT_TRUE(outlet.deliver(picture(3)));
    auto held = std::async(std::launch::async, [&] { return outlet.deliver(picture(4)); });
    EXPECT_EQ(held.wait_for(50ms), std::future_status::timeout);
    // Lets the first call return; the sink then takes picture 2, which frees a place for picture
    // 4.
    release.set_value();
    ASSERT_EQ(held.wait_for(hangLimit), std::future_status::ready);
    EXPECT_TRUE(held.get());
    outlet.end();
    ASSERT_EQ(started.ended.get_future().wait_for(hangLimit), std::future_status::ready);
    EXPECT_EQ(recorder.seen(), (std::vector<int>{1, 2, 3, 4}));
}

// A stop does not wait for the sink; once the call in progress has ended, nothing more reaches
// the sink, not even the end of the stream. A stop decided inside the sink ends the copies of the
// picture it is rendering.
TEST(SinkOutlet, StopIsPromptAndNoCallStartsAfterIt) {
    {
        SCOPED_TRACE("from another thread, while the sink is busy");
        Recorder recorder;
        std::promise<void> inCall;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        recorder.whileRendering = [&](int64_t index) {
            if (index != 0) return;
            inCall.set_value();
            released.wait();
        };
        SinkOutlet outlet(recorder.sink, 4);
        Started started(outlet);
        for (uint8_t value : {1, 2, 3}) ASSERT_TRUE(outlet.deliver(picture(value)));
        // The end is queued behind the pictures, so the stop has to discard it as well.
        outlet.end();
        ASSERT_EQ(inCall.get_future().wait_for(hangLimit), std::future_status::ready);
        // The sink is held inside its call: a stop that waited for it would never return.
        auto stopped = std::async(std::launch::async, [&] { outlet.stop(); });
        const bool prompt = stopped.wait_for(hangLimit) == std::future_status::ready;
        // Comes after the measurement, or a stop that waits for the sink would look prompt, and
        // before the assertion, or a failure would leave the sink blocked and the scope unable to
        // close.
        release.set_value();
        ASSERT_TRUE(prompt);
        outlet.awaitIdle();
        // Read after awaitIdle(), when the call in progress is over, so a later difference would
        // mean a call made after the stop.
        const std::vector<int> atStop = recorder.seen();
        EXPECT_FALSE(outlet.deliver(picture(4)));
        // The outlet reports its end after a stop too, although the sink gets no end of stream.
        ASSERT_EQ(started.ended.get_future().wait_for(hangLimit), std::future_status::ready);
        EXPECT_EQ(recorder.seen(), atStop);
        EXPECT_EQ(atStop, std::vector<int>{1});
        EXPECT_EQ(recorder.sink.ends(), 0);
    }
    {
        SCOPED_TRACE("from inside the sink");
        Recorder recorder;
        SinkOutlet outlet(recorder.sink, 4);
        const SinkOutlet* calling = nullptr;
        recorder.whileRendering = [&](int64_t index) {
            if (index != 2) return;
            calling = SinkOutlet::calling();
            outlet.stop();
        };
        Started started(outlet);
        ASSERT_TRUE(outlet.deliver(picture(1, 5)));
        ASSERT_EQ(started.ended.get_future().wait_for(hangLimit), std::future_status::ready);
        EXPECT_EQ(calling, &outlet);
        // Copies 0, 1 and 2 were rendered; the stop during copy 2 drops the remaining two of the
        // five.
        EXPECT_EQ(recorder.seen().size(), 3u);
        // The test's own thread is not inside a sink call, so there is no calling outlet here.
        EXPECT_EQ(SinkOutlet::calling(), nullptr);
    }
}

TEST(SinkOutlet, ASinkThatThrowsStopsTheOutletWithItsWords) {
    Recorder recorder;
    recorder.whileRendering = [](int64_t index) {
        if (index == 1) throw std::runtime_error("the encoder broke");
    };
    SinkOutlet outlet(recorder.sink, 4);
    Started started(outlet);
    // The results are not checked: the sink may break on the second picture before or after the
    // third is delivered, so either answer is possible.
    for (uint8_t value : {1, 2, 3}) outlet.deliver(picture(value));
    ASSERT_EQ(started.ended.get_future().wait_for(hangLimit), std::future_status::ready);
    EXPECT_EQ(started.failuresSoFar(), std::vector<std::string>{"the encoder broke"});
    EXPECT_FALSE(outlet.deliver(picture(4)));
    // The 2 is listed because Recorder notes the value before whileRendering throws.
    EXPECT_EQ(recorder.seen(), (std::vector<int>{1, 2}));
    EXPECT_EQ(recorder.sink.ends(), 0);
}

}  // namespace
