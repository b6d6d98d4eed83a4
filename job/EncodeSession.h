#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "job/CancelHandle.h"
#include "job/JobGeometry.h"
#include "job/JobInputValidator.h"
#include "job/JobRunner.h"
#include "job/JobSettings.h"
#include "job/SourceAcceptance.h"
#include "job/ValidatedJob.h"
#include "page/PageStep.h"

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
    enum class Status { Finished, Cancelled, Failed, Refused };
    // The step a session ended in.
    enum class Step {
        Paths,      // the source is missing, or the output's folder, name or characters are wrong
        Source,     // the probe refused the source
        Overwrite,  // the output exists and was not to be replaced
        Settings,   // the output cannot be written, no profile, times or range wrong
        SetUp,      // the job could not be assembled
        Start,      // no worker thread could be made
        Job,        // the job ran (or was cancelled before it ran)
    };

    struct Request {
        JobSettings settings;
        bool writePages = false;  // the applet page and the player page beside a finished output
        bool graphicToolBar = true;
        // The player on the pages is at least this large (the window sizes it by every job
        // since the program started); this job's largest picture raises it.
        PictureSize pagePlayerAtLeast;
        // Where the page step finds the player's files; empty: the running program's.
        std::string playerFilesDirectory;
        // Video encoders that may run at once; 0: one per core the process may use. The output
        // is the same whatever the number.
        int threads = 0;
        // Every profile's video in one piece, each on a thread of its own, as before chunks: to
        // compare the two. Its output differs.
        bool singlePassVideo = false;
    };

    struct Progress {
        int32_t streamIndex = 0;  // the stream being written (0-based); streamCount at the end
        int32_t streamCount = 0;  // profile streams
        int32_t streamPercent = 0;
        int32_t jobPercent = 0;
        int64_t bytesWritten = 0;     // size the output has reached
        double elapsedSeconds = 0.0;  // since the job started
    };

    struct Outcome {
        Status status = Status::Failed;
        Step step = Step::Paths;
        std::string outputPath;  // the file the session was to write, as the request named it
        // Why the session was refused or failed, in words for the user: for Paths and Settings
        // the checks' own message, for Source the probe's precise reason. Empty otherwise.
        std::string reason;
        // How the window shows a refusal of Paths or Settings.
        ValidationIssue::Style messageStyle = ValidationIssue::Style::ErrorBox;
        // For Source: the refusal, with its fixed code for scripts.
        SourceAcceptance::Refusal sourceRefusal = SourceAcceptance::Refusal::None;
        int32_t profileCount = 0;   // profiles set up
        double seconds = 0.0;       // the job's own time, from its start to its end
        int64_t bytesWritten = 0;   // the output's size when the job ended
        PictureSize playerPicture;  // the player's picture size on the pages
        bool pagesAsked = false;    // a finished job of a request that asked for pages
        PageStepResult pages;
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
    bool end(Status status, Step step, std::string reason = {});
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
