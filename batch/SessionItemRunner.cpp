/*
 * Maps a batch item onto an encode session request, passes the session's job percentage to the
 * batch, and ties the batch's cancel to the session while it runs. The outcome is taken from what
 * run() returns, so the observer ignores its own copy.
 */
#include "batch/SessionItemRunner.h"

#include "job/EncodeSession.h"

namespace {

// The session's reports for one item: never a question, the progress handed on.
class ItemObserver : public EncodeSession::Observer {
public:
    explicit ItemObserver(const BatchItemRunner::Progress& progress) : progress_(progress) {}

    bool mayReplace(const std::string&) override { return true; }
    void progress(const EncodeSession::Progress& progress) override {
        progress_(progress.jobPercent);
    }
    void finished(const EncodeSession::Outcome&) override {}

private:
    // A reference, so the callable must outlive the observer; in run() it belongs to the caller
    // and does.
    const BatchItemRunner::Progress& progress_;
};

}  // namespace

JobOutcome SessionItemRunner::run(const BatchItem& item, BatchCancel& cancel,
                                  const Progress& progress) {
    EncodeSession::Request request;
    request.settings = item.settings;
    request.writePages = item.html;
    request.graphicToolBar = item.toolbar;
    ItemObserver observer(progress);
    EncodeSession session(std::move(request), observer);
    // Declared after the session, so it is destroyed before it.
    BatchCancel::Registration registration(cancel,
                                           [handle = session.cancelHandle()] { handle->cancel(); });
    return session.run();
}
