#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "encode/MediaSink.h"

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
    // What the pass needs of one profile.
    class Profile {
    public:
        virtual ~Profile() = default;
        // Starts the profile's encoders (header pages made). False when one refuses; the
        // profile's failureReason() then says why.
        virtual bool startEncoders() = 0;
        // Writes the profile's whole body into out; returns when the body is complete or the
        // pass has stopped. Reports its own failures to the pass.
        virtual void muxBody(OutputStream& out) = 0;
        // Wakes a muxBody() that waits for pages that will not come.
        virtual void abortPages() = 0;
        virtual std::string failureReason() const = 0;
    };

    // spoolFolder: where bodies wait for their turn (the output's folder).
    DecodingPass(std::string sourcePath, std::string spoolFolder);
    ~DecodingPass();
    DecodingPass(const DecodingPass&) = delete;
    DecodingPass& operator=(const DecodingPass&) = delete;

    // Opens the source on the first call, then connects the profile's sinks in the given
    // order. The time range is the pass's: every profile of a job shares it. Empty when both
    // sinks are connected, else why not.
    std::string connect(Profile& profile, MediaSink& first, MajorType firstKind, MediaSink& second,
                        MajorType secondKind, double startSeconds, double endSeconds);
    // Writes the profile's body into out. The first call starts the pass: every profile's
    // encoders, the spooling of the others, the decoding; later calls wait for their spool and
    // copy it.
    void writeBody(Profile& profile, OutputStream& out);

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
        Profile* profile = nullptr;
        std::unique_ptr<SpoolOutputStream> spool;
        std::thread thread;
        bool muxed = false;  // the spool holds the whole body
    };

    Member* memberOf(const Profile& profile);  // lock held
    void start(Member& direct, OutputStream& out);
    void spool(Member& member);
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
