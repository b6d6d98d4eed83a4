#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The workers of one job and the pictures that wait for them. The chunks of every profile's
// video are encoded on at most threads() workers, so the cores stay busy over all the job's work
// whatever its profiles weigh. Of the turns waiting, the heaviest profile's goes first (the
// earliest asked among equals): its chunk is the longest work only one worker can do, and left
// behind it would be what the job waits for at its end, with the other workers idle, while the
// lighter profiles' chunks can be shared out. The pictures the chunks hold are kept within a
// budget the profiles share, which their fronts wait for.
//
// A worker never waits for pictures (a chunk's turn ends when it has taken all that arrived), so
// every picture held is one a worker will take, and a front that waits for room always gets it.
// The budget is a few pictures of every enrolled profile, so that no worker runs dry while the
// decoder feeds the others, and part of a chunk of the heaviest profile: a chunk's pictures all
// arrive before the next chunk's first, so a second worker can take up a profile's next chunk
// only while the rest of the current one waits in memory. The heaviest profile needs that when
// its share of the work is more than one worker's; a job of one profile needs a whole chunk for
// each worker beyond the first.
//
// Thread-safe. Its owners (the profiles' encoders) wait for their own tasks before they go, so
// none is left when the scheduler is destroyed.
class ChunkScheduler {
public:
    // Pictures reserved for as long as the reservation lives.
    class Reservation {
    public:
        Reservation() = default;
        Reservation(ChunkScheduler* scheduler, int64_t bytes)
            : scheduler_(scheduler), bytes_(bytes) {}
        ~Reservation() { reset(); }
        Reservation(Reservation&& other) noexcept { *this = std::move(other); }
        Reservation& operator=(Reservation&& other) noexcept;
        Reservation(const Reservation&) = delete;
        Reservation& operator=(const Reservation&) = delete;
        void reset();

    private:
        ChunkScheduler* scheduler_ = nullptr;
        int64_t bytes_ = 0;
    };

    // threads: chunk encoders at once; at least 1.
    explicit ChunkScheduler(int threads);
    ~ChunkScheduler();  // joins the workers
    ChunkScheduler(const ChunkScheduler&) = delete;
    ChunkScheduler& operator=(const ChunkScheduler&) = delete;

    int threads() const { return threads_; }
    // Pictures of a profile's video beyond the chunks' share: enough to keep its worker fed.
    static constexpr int64_t kPicturesAhead = 4;
    static constexpr const char* kWorkerName = "chunk-encoder";

    // A profile's video takes part with pictures of pictureBytes in chunks of chunkFrames, at
    // framesPerSecond (its share of the work goes by the bytes of pictures a second); before its
    // pictures come.
    void enrol(int64_t pictureBytes, int32_t chunkFrames, double framesPerSecond);
    int64_t budget() const;
    // Bytes reserved now.
    int64_t reserved() const;
    // Reserves bytes of the budget, waiting for room; an empty reservation once stopped holds
    // (it is looked at again whenever wake() is called).
    Reservation reserve(int64_t bytes, const std::atomic<bool>& stopped);
    // Lets every waiter look at its stop condition again.
    void wake();
    // Runs task on a worker, after the waiting tasks of more weight and those of equal weight
    // handed in before it; weight is the work a second of the task's profile, as enrolled. False
    // when no worker could be started; the task is then dropped. Workers are started as tasks
    // find none free, and are named kWorkerName, so that they can be told apart in the system's
    // thread lists.
    bool submit(std::function<void()> task, double weight = 0.0);

private:
    struct Task {
        double weight;
        std::function<void()> run;
    };

    void release(int64_t bytes);
    int64_t budgetLocked() const;
    void work();

    const int threads_;
    mutable std::mutex mutex_;
    std::condition_variable roomChanged_;
    std::condition_variable taskChanged_;
    int64_t picturesAhead_ = 0;  // bytes of kPicturesAhead pictures of every profile
    double work_ = 0.0;          // bytes of pictures a second of every profile
    double heaviestWork_ = 0.0;  // of the heaviest profile
    int64_t heaviestChunk_ = 0;  // bytes of its chunk
    int64_t reserved_ = 0;
    std::deque<Task> tasks_;
    std::vector<std::thread> workers_;
    int idleWorkers_ = 0;
    bool closing_ = false;
};
