#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "job/CancelHandle.h"
#include "job/JobGeometry.h"
#include "job/JobInputValidator.h"
#include "job/JobOutcome.h"
#include "job/JobRunner.h"
#include "job/JobSettings.h"
#include "job/SourceAcceptance.h"
#include "job/ValidatedJob.h"
#include "page/PageStep.h"

class SourceMediaInfo;

// One job from the first check to the last page written, the same for every front end: the
// checks of the paths, one probe of the source and its acceptance, the question whether an
// existing output may be replaced, the checks of the settings, the set-up, the job on a worker
// thread, its outcome with the reason, and the web pages of a finished job. Front ends only
// answer the observer's question and show what it reports.
//
// Threads: one thread drives a session, with run() or with start() and then poll() until it
// returns false; every call of the observer comes from that thread, from inside those calls.
// cancel() and the cancel handle may be used from any thread at any time. Sessions share nothing,
// so several may run side by side on threads of one process.
class EncodeSession {
public:
    // How the session ended; a session that ends before its job runs is Refused or Cancelled
    // (or Failed when the job could not be set up or started).
    using Outcome = JobOutcome;
    using Step = JobOutcome::Step;

    struct Request {
        JobSettings settings;
        bool writePages = false;  // the applet page and the player page beside a finished output
        bool graphicToolBar = true;
        // The player on the pages is at least this large (the window sizes it by every job
        // since the program started); this job's largest picture raises it.
        PictureSize pagePlayerAtLeast;
        // Where the page step finds the player's files; empty: the running program's.
        std::string playerFilesDirectory;
        // A probe of settings.sourcePath made just before, on a thread of the front end's own
        // (the window, which must not wait for a disk): it is the job's one probe. Empty: the
        // session probes the source itself.
        std::shared_ptr<const SourceMediaInfo> sourceProbe;
    };

    struct Progress {
        int32_t streamIndex = 0;  // the stream being written (0-based); streamCount at the end
        int32_t streamCount = 0;  // profile streams
        int32_t streamPercent = 0;
        int32_t jobPercent = 0;
        int64_t bytesWritten = 0;     // size the output has reached
        double elapsedSeconds = 0.0;  // since the job started
    };

    // What a session reports to its front end, always on the thread that drives the session.
    class Observer {
    public:
        virtual ~Observer() = default;
        // The output exists: may the finished job replace it? Asked once, before anything is
        // written; the old file stays untouched until the new one is complete either way.
        virtual bool mayReplace(const std::string& outputPath) = 0;
        // While the job runs, at most once per poll; not after a cancel.
        virtual void progress(const Progress& progress) = 0;
        // Once, when the session has ended for whatever reason; the pages are written by then.
        virtual void finished(const Outcome& outcome) = 0;
    };

    // How often run() reports progress.
    static constexpr std::chrono::milliseconds kProgressInterval{200};

    // The observer must outlive the session.
    EncodeSession(Request request, Observer& observer);
    // A job still running is cancelled and waited for.
    ~EncodeSession();
    EncodeSession(const EncodeSession&) = delete;
    EncodeSession& operator=(const EncodeSession&) = delete;

    // The whole session, blocking; returns its outcome (also given to the observer).
    Outcome run();
    // Everything up to the start of the job. True when the job now runs and poll() must follow;
    // false when the session has already ended (refused, failed to start, or cancelled), its
    // outcome given to the observer.
    bool start();
    // Never blocks: reports progress, or, once the job has ended, finishes the session (outcome,
    // pages, the observer's finished call). True while the job still runs.
    bool poll();
    bool ended() const { return ended_; }
    // Valid once ended().
    const Outcome& outcome() const { return outcome_; }

    // From any thread; the same as cancelHandle()->cancel().
    void cancel();
    std::shared_ptr<CancelHandle> cancelHandle() const { return cancel_; }

private:
    bool end(OutcomeKind kind, Step step, std::string reason = {});
    void finishJob();
    void writePages();
    Progress progressOf(const JobRunner::Snapshot& snapshot) const;

    const Request request_;
    Observer& observer_;
    const std::shared_ptr<CancelHandle> cancel_ = std::make_shared<CancelHandle>();
    std::optional<ValidatedJob> job_;
    std::unique_ptr<JobRunner> runner_;
    std::chrono::steady_clock::time_point jobStart_;
    bool started_ = false;
    bool ended_ = false;
    Outcome outcome_;
};
