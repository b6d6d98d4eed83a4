/*
 * Decodes a source once for several profiles and puts their bodies into the output in turn.
 * connect() sets up the shared graph and lists the profile as a Member; the first writeBody()
 * starts the encoders, a spool thread for each other profile and the graph, then muxes its own
 * profile directly. Later writeBody() calls wait on changed_ for their thread and copy its spool.
 * Once cancel(), fail() or shutdown() sets stopped_, nothing clears it, so a stopped pass stays
 * stopped.
 */
#include "pipeline/DecodingPass.h"

#include <exception>

#include "container/OutputStream.h"
#include "container/SpoolOutputStream.h"
#include "source/DecodingGraph.h"
#include "source/ExceptionText.h"

DecodingPass::DecodingPass(std::string sourcePath, std::string spoolFolder)
    : sourcePath_(std::move(sourcePath)), spoolFolder_(std::move(spoolFolder)) {}

DecodingPass::~DecodingPass() {
    // Spool threads may still run here, and destroying a joinable std::thread ends the process.
    shutdown();
}

DecodingPass::Member* DecodingPass::memberOf(const PassProfile& profile) {
    for (auto& member : members_) {
        if (member->profile == &profile) return member.get();
    }
    return nullptr;
}

std::string DecodingPass::connect(PassProfile& profile, MediaSink& first, MajorType firstKind,
                                  MediaSink& second, MajorType secondKind, double startSeconds,
                                  double endSeconds) {
    DecodingGraph* graph = nullptr;
    bool opening = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_) return failure_.empty() ? "the job was stopped" : failure_;
        if (started_ || memberOf(profile)) return "a profile joined a pass that already runs";
        // Only the call that makes the graph sets the time range; the startSeconds and endSeconds
        // of later calls are not read.
        if (!graph_) {
            graph_ = std::make_unique<DecodingGraph>();
            graph_->setFailureHandler([this](const std::string& reason) { fail(reason); });
            graph_->setTimeRange(startSeconds, endSeconds);
            opening = true;
        }
        graph = graph_.get();
    }
    if (opening) {
        // Not under the lock: a cancel meanwhile stops the graph, which cuts the open short.
        const bool opened = graph->open(sourcePath_);
        std::lock_guard<std::mutex> lock(mutex_);
        opened_ = opened;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_) return failure_.empty() ? "the job was stopped" : failure_;
        if (!opened_) {
            const std::string reason = graph->failureReason();
            return reason.empty() ? "cannot open " + sourcePath_ : reason;
        }
    }
    if (!graph->connectSink(first, firstKind) || !graph->connectSink(second, secondKind)) {
        return graph->lastRefusal();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Listed only after both sinks are connected, so start() never starts the encoders of a
    // half-connected profile.
    auto member = std::make_unique<Member>();
    member->profile = &profile;
    members_.push_back(std::move(member));
    return {};
}

void DecodingPass::writeBody(PassProfile& profile, OutputStream& out) {
    Member* member = nullptr;
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        member = memberOf(profile);
        if (!member || stopped_) return;
        // With profiles A, B and C, writeBody(A) finds started_ false and muxes A into out while B
        // and C spool; writeBody(B) and writeBody(C) then take the waiting path below.
        first = !started_;
        started_ = true;
    }
    // Whatever breaks here is the job's failure with a reason, never an exception that leaves
    // the other profiles running and the output half-written.
    try {
        if (first) {
            start(*member, out);
            return;
        }
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The wait also ends on stopped_, since after a stop the body may be incomplete and
            // must not be copied.
            changed_.wait(lock, [&] { return member->muxed || stopped_; });
            if (stopped_) return;
        }
        member->thread.join();
        if (member->spool->failed() || !member->spool->copyTo(out)) {
            fail(member->spool->lastError());
        }
        member->spool.reset();
    } catch (...) {
        fail("encoding stopped: " + describeException(std::current_exception()));
    }
}

void DecodingPass::start(Member& direct, OutputStream& out) {
    // Members only change while profiles connect, before the pass starts.
    for (auto& member : members_) {
        // A loop of its own, so that a refusal by any profile ends the pass before a spool file or
        // thread exists.
        if (!member->profile->startEncoders()) {
            const std::string reason = member->profile->failureReason();
            fail(reason.empty() ? "the encoders could not start" : reason);
            return;
        }
    }
    for (auto& member : members_) {
        // The direct profile is muxed on the calling thread; its spool and thread stay empty,
        // which is why shutdown() tests joinable().
        if (member.get() == &direct) continue;
        member->spool = std::make_unique<SpoolOutputStream>(spoolFolder_);
        if (member->spool->failed()) {
            fail(member->spool->lastError());
            return;
        }
        try {
            // std::thread copies its arguments, hence std::ref. The reference stays valid because
            // members_ holds pointers, so a Member does not move.
            member->thread = std::thread(&DecodingPass::spool, this, std::ref(*member));
        } catch (const std::exception& e) {
            fail(std::string("cannot start encoding: ") + e.what());
            return;
        }
    }
    DecodingGraph* graph = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_) return;
        graph = graph_.get();
    }
    graph->run();
    direct.profile->muxBody(out);
    // muxBody() returns nothing, so a broken body shows only in the profile's failureReason().
    failIfBroken(*direct.profile);
}

// Runs on the member's own thread, where an escaping exception would end the process. A failure is
// reported before muxed is set, so a writeBody() woken by muxed also finds stopped_ set and does
// not copy a broken spool.
void DecodingPass::spool(Member& member) {
    try {
        member.profile->muxBody(*member.spool);
        failIfBroken(*member.profile);
    } catch (...) {
        fail("encoding stopped: " + describeException(std::current_exception()));
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        member.muxed = true;
    }
    changed_.notify_all();
}

void DecodingPass::failIfBroken(const PassProfile& profile) {
    const std::string reason = profile.failureReason();
    if (!reason.empty()) fail(reason);
}

void DecodingPass::cancel() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // failure_ is left alone: an empty failureReason() on a stopped pass means it was stopped
        // without a failure.
        stopped_ = true;
    }
    stop();
}

void DecodingPass::fail(const std::string& reason) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // After a stop, whatever breaks on the way out is a consequence, not news.
        if (stopped_) return;
        stopped_ = true;
        failure_ = reason.empty() ? "encoding stopped unexpectedly" : reason;
    }
    stop();
}

void DecodingPass::stop() {
    DecodingGraph* graph = nullptr;
    std::vector<PassProfile*> profiles;
    {
        // Only the pointers are gathered under the lock. The calls below run without it, because
        // the graph's failure handler leads to fail(), which takes mutex_ itself.
        std::lock_guard<std::mutex> lock(mutex_);
        graph = graph_.get();
        for (auto& member : members_) profiles.push_back(member->profile);
    }
    // The graph is stopped first, so no sink is fed any more, then every muxer waiting for a
    // page is woken.
    if (graph) graph->stop();
    for (PassProfile* profile : profiles) profile->stop();
    changed_.notify_all();
}

bool DecodingPass::stopped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
}

std::string DecodingPass::failureReason() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}

void DecodingPass::shutdown() {
    std::unique_ptr<DecodingGraph> graph;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (shutDown_) return;
        // An owner's call followed by the destructor's does the work once.
        shutDown_ = true;
        // Set before anything is torn down, so that a fail() caused by the teardown returns early
        // and records no reason.
        stopped_ = true;
    }
    stop();
    for (auto& member : members_) {
        if (member->thread.joinable()) member->thread.join();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Moved out under the lock but destroyed after it is released: a handler calling fail()
        // needs mutex_, and joining its thread while holding that would deadlock.
        graph = std::move(graph_);
    }
    // Joins the graph's threads; its failure handler may still call fail() meanwhile.
    graph.reset();
}
