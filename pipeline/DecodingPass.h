#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/MediaSink.h"
#include "pipeline/PassProfile.h"

class DecodingGraph;
class OutputStream;
class SpoolOutputStream;

// The one decoding pass of a job, shared by its profiles: the source is decoded once and every
// profile's sinks are fed from it, so the profiles encode side by side on the machine's cores.
// The profile whose body comes first in the file is muxed straight into the output; the others
// into nameless spool files in the output's folder, copied into the output when their turn
// comes. Cancel, or the failure of any part, stops every profile.

class DecodingPass {
public:
    // spoolFolder: where bodies wait for their turn (the output's folder).
    DecodingPass(std::string sourcePath, std::string spoolFolder);
    ~DecodingPass();
    DecodingPass(const DecodingPass&) = delete;
    DecodingPass& operator=(const DecodingPass&) = delete;

    // Opens the source on the first call, then connects the profile's sinks in the given
    // order. The time range is the pass's: every profile of a job shares it. Empty when both
    // sinks are connected, else why not.
    std::string connect(PassProfile& profile, MediaSink& first, MajorType firstKind,
                        MediaSink& second, MajorType secondKind, double startSeconds,
                        double endSeconds);
    // Writes the profile's body into out. The first call starts the pass: every profile's
    // encoders, the spooling of the others, the decoding; later calls wait for their spool and
    // copy it.
    void writeBody(PassProfile& profile, OutputStream& out);

    // From any thread; prompt, also during a slow open.
    void cancel();
    // Stops the whole pass for this reason (the first one counts).
    void fail(const std::string& reason);
    bool stopped() const;
    std::string failureReason() const;
    // Stops everything and waits until no thread of the pass touches a profile any longer. The
    // profiles' owners call it before they destroy their sinks.
    void shutdown();

private:
    struct Member {
        PassProfile* profile = nullptr;
        std::unique_ptr<SpoolOutputStream> spool;
        std::thread thread;
        bool muxed = false;  // the spool holds the whole body
    };

    Member* memberOf(const PassProfile& profile);  // lock held
    void start(Member& direct, OutputStream& out);
    void spool(Member& member);
    // A body that could not be completed is the whole pass's failure.
    void failIfBroken(const PassProfile& profile);
    void stop();  // lock not held

    const std::string sourcePath_;
    const std::string spoolFolder_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::unique_ptr<DecodingGraph> graph_;  // made by the first connect, kept until shutdown
    bool opened_ = false;
    bool started_ = false;
    bool stopped_ = false;
    bool shutDown_ = false;
    std::string failure_;
    std::vector<std::unique_ptr<Member>> members_;
};
