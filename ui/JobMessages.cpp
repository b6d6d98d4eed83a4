#include "ui/JobMessages.h"

#include <wx/intl.h>

#include "job/SourceAcceptance.h"
#include "report/ClockTime.h"
#include "ui/MessagePresenter.h"

namespace {

using Icon = MessagePresenter::Icon;
using Status = EncodeSession::Status;
using Step = EncodeSession::Step;

const char* const kCaption = "Ardentcast Home Edition";

wxString fromUtf8(const std::string& text) {
    return wxString::FromUTF8(text.c_str());
}

}  // namespace

ContainerJob::Result JobMessages::resultOf(Status status) {
    switch (status) {
        case Status::Finished:
            return ContainerJob::Result::Finished;
        case Status::Cancelled:
            return ContainerJob::Result::Cancelled;
        case Status::Failed:
        case Status::Refused:
            break;
    }
    return ContainerJob::Result::Failed;
}

void JobMessages::showRefusal(const EncodeSession::Outcome& outcome) const {
    // A cancel before the job ran has nothing to report.
    if (outcome.status == Status::Cancelled) return;
    MessagePresenter& presenter = MessagePresenter::current();
    switch (outcome.step) {
        case Step::Paths:
        case Step::Settings:
            if (outcome.messageStyle == ValidationIssue::Style::Message) {
                presenter.showMessage(fromUtf8(outcome.reason), "Message", Icon::None, nullptr);
            } else {
                presenter.showMessage(fromUtf8(outcome.reason), kCaption, Icon::Error, window_);
            }
            break;
        case Step::Source:
            // The source changed since it was chosen; the same message as then.
            presenter.showMessage(fromUtf8(SourceAcceptance::refusalMessage()), kCaption,
                                  Icon::Information, window_);
            break;
        case Step::Overwrite:
        case Step::Job:
            break;
        case Step::SetUp:
            presenter.showMessage(
                _("Unable to set up the job.") + "\n\n" + fromUtf8(outcome.reason), kCaption,
                Icon::Error, window_);
            break;
        case Step::Start:
            presenter.showMessage(_("Can't create thread!"), kCaption, Icon::Error, window_);
            break;
    }
}

void JobMessages::showOutcome(const EncodeSession::Outcome& outcome) const {
    MessagePresenter& presenter = MessagePresenter::current();
    switch (resultOf(outcome.status)) {
        case ContainerJob::Result::Finished: {
            const auto total = static_cast<int32_t>(outcome.seconds);
            presenter.showMessage(
                _("Finished Encoding    \n\nTotal Time:") + fromUtf8(FormatClockTime(total)),
                kCaption, Icon::Information, window_);
            break;
        }
        case ContainerJob::Result::Cancelled:
            presenter.showMessage(_("Encoding Canceled"), kCaption, Icon::Information, window_);
            break;
        case ContainerJob::Result::Failed:
            presenter.showMessage(
                _("Encoding failed; no file was written.") + "\n\n" +
                    fromUtf8(outcome.reason.empty() ? "The reason is unknown." : outcome.reason),
                kCaption, Icon::Error, window_);
            break;
    }
}

void JobMessages::notify(ContainerJob::Result result, const std::string& reason,
                         const wxString& outputFile) const {
    MessagePresenter& presenter = MessagePresenter::current();
    switch (result) {
        case ContainerJob::Result::Finished:
            presenter.notify(kCaption, _("Finished encoding ") + outputFile, Icon::Information,
                             window_);
            break;
        case ContainerJob::Result::Cancelled:
            presenter.notify(kCaption, _("Encoding Canceled"), Icon::Information, window_);
            break;
        case ContainerJob::Result::Failed:
            presenter.notify(kCaption,
                             _("Encoding failed: ") +
                                 fromUtf8(reason.empty() ? "the reason is unknown" : reason),
                             Icon::Error, window_);
            break;
    }
}
