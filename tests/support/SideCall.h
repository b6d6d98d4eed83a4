#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <utility>

#include "tests/support/WaitUntil.h"

// Whether a thread of this process sleeps in the kernel (state S in /proc/self/task/TID/stat),
// as one blocked on a condition or a lock does.
bool threadAsleep(pid_t thread);

// A call made on a thread of its own, whose thread a test can watch: waitUntilAsleep() returns
// once the call has gone to sleep inside (blocked on a condition or a lock), which is the moment
// a test of "wakes a waiter" means, and which a fixed pause only hopes to reach.
template <typename Result>
class SideCall {
public:
    template <typename Call>
    explicit SideCall(Call call) {
        std::promise<pid_t> started;
        auto id = started.get_future();
        result_ = std::async(std::launch::async,
                             [call = std::move(call), started = std::move(started)]() mutable {
                                 started.set_value(::gettid());
                                 return call();
                             });
        thread_ = id.get();
    }

    // True once the call sleeps, or has returned already.
    bool waitUntilAsleep() {
        return waitUntil([this] {
            return result_.wait_for(std::chrono::seconds(0)) == std::future_status::ready ||
                   threadAsleep(thread_);
        });
    }
    std::future<Result>& result() { return result_; }

private:
    std::future<Result> result_;
    pid_t thread_ = 0;
};
