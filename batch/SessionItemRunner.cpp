#include "batch/SessionItemRunner.h"

#include "job/EncodeSession.h"
#include "report/OutcomeText.h"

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
    const BatchItemRunner::Progress& progress_;
};

BatchOutcome::Status statusOf(EncodeSession::Status status) {
    switch (status) {
        case EncodeSession::Status::Finished:
            return BatchOutcome::Status::Finished;
        case EncodeSession::Status::Cancelled:
            return BatchOutcome::Status::Cancelled;
        case EncodeSession::Status::Failed:
        case EncodeSession::Status::Refused:
            break;
    }
    return BatchOutcome::Status::Failed;
}

}  // namespace

BatchOutcome SessionItemRunner::run(const BatchItem& item, BatchCancel& cancel,
                                    const Progress& progress) {
    EncodeSession::Request request;
    request.settings = item.settings;
    request.writePages = item.html;
    request.graphicToolBar = item.toolbar;
    request.threads = threadsPerItem_;
    ItemObserver observer(progress);
    EncodeSession session(std::move(request), observer);
    BatchCancel::Registration registration(cancel,
                                           [handle = session.cancelHandle()] { handle->cancel(); });
    const EncodeSession::Outcome outcome = session.run();

    BatchOutcome result;
    result.status = statusOf(outcome.status);
    result.exitStatus = OutcomeText::exitStatus(outcome);
    result.reason = OutcomeText::explanation(outcome, item.settings.sourcePath);
    for (const OutcomeText::PageLine& line : OutcomeText::pageLines(outcome)) {
        result.notes.push_back(line.text);
    }
    return result;
}
