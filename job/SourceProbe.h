#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "media/RgbPicture.h"

class SourceMediaInfo;

// Finds out what a chosen source holds on a thread of its own, for a front end whose own thread
// must never wait for a disk (the window): the probe of the file, then, when asked for, a still
// of it. A newer request wins: the one under way is interrupted at its next read and reports
// nothing more, so a slow file never holds up the next one.
//
// Threads: request() comes from the front end's thread. The reports come on the probe's thread,
// a request's probe before its still, and should only hand what they get over to the front end's
// thread. A report of an older request may already be on its way when a newer request is made,
// so the front end keeps the newest ticket and drops the others. The destructor interrupts the
// request under way and joins the thread: no report comes after it has returned.
class SourceProbe {
public:
    struct Finding {
        uint64_t ticket = 0;
        std::string path;
        // What the file holds; null when the path names no regular file, so there was nothing to
        // probe.
        std::shared_ptr<const SourceMediaInfo> info;
        // The request's still is being made and comes in a report of its own.
        bool stillFollows = false;
    };
    struct Still {
        uint64_t ticket = 0;
        RgbPicture picture;  // empty when the source gives no picture
    };
    struct Reports {
        std::function<void(Finding)> probed;
        std::function<void(Still)> stillMade;  // may be empty when no request asks for a still
    };

    // How a regular file is probed; it should give up soon once interrupt is true. Tests hand
    // in their own, to hold a probe as long as they like.
    using Prober = std::function<std::shared_ptr<const SourceMediaInfo>(
        const std::string& path, const std::atomic<bool>& interrupt)>;
    static std::shared_ptr<const SourceMediaInfo> probeFile(const std::string& path,
                                                            const std::atomic<bool>& interrupt);

    // Throws std::system_error when the system gives no thread.
    explicit SourceProbe(Reports reports, Prober prober = probeFile);
    ~SourceProbe();
    SourceProbe(const SourceProbe&) = delete;
    SourceProbe& operator=(const SourceProbe&) = delete;

    // Starts finding out about path, with a still fitted within stillWidth × stillHeight when
    // both are positive. Never waits for the disk. The ticket is larger than every earlier one.
    uint64_t request(const std::string& path, int32_t stillWidth = 0, int32_t stillHeight = 0);

private:
    struct Request {
        uint64_t ticket = 0;
        std::string path;
        int32_t stillWidth = 0;
        int32_t stillHeight = 0;
        std::shared_ptr<std::atomic<bool>> interrupt;
    };

    void run();
    void serve(const Request& request);

    const Reports reports_;
    const Prober prober_;
    std::mutex mutex_;  // guards everything below but the thread
    std::condition_variable wake_;
    uint64_t newest_ = 0;
    std::optional<Request> pending_;
    // The interrupt of the request the thread works on, set when a newer one comes.
    std::shared_ptr<std::atomic<bool>> current_;
    bool stopping_ = false;
    // Last, so it starts once everything it uses is there.
    std::thread worker_;
};
