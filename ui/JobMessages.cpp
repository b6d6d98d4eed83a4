/*
 * Turns the end of a job into words and hands them to the current MessagePresenter. showRefusal
 * picks its text by the step at which a session stopped before its job ran, while showOutcome and
 * notify both draw on endWords, which keeps the icon and the reason of box and notification in
 * step. Nothing is kept between calls except the parent window.
 */
#include "ui/JobMessages.h"

#include <wx/intl.h>

#include "job/SourceAcceptance.h"
#include "report/ClockTime.h"
#include "ui/MessagePresenter.h"

namespace {

using Icon = MessagePresenter::Icon;
using Step = JobOutcome::Step;

const char* const kCaption = "Ardentcast Home Edition";

// Bytes that are not valid UTF-8 make wxString::FromUTF8 return an empty string, so such a text
// would show as nothing.
wxString fromUtf8(const std::string& text) {
    return wxString::FromUTF8(text.c_str());
}

// What the window says of a job that ran, in its message box and in a desktop notification.
struct EndWords {
    wxString message;
    wxString notification;
    Icon icon;
};

// Builds both texts on each call, though a caller uses just one. seconds matters only to the box
// of a finished job and outputFile only to its notification, so callers pass a neutral value for
// the one they do not show.
EndWords endWords(OutcomeKind kind, const std::string& reason, double seconds,
                  const wxString& outputFile) {
    switch (kind) {
        case OutcomeKind::Finished:
            // The cast drops the fraction: a job of 75.9 seconds is reported as 75.
            return {_("Finished Encoding    \n\nTotal Time:") +
                        fromUtf8(FormatClockTime(static_cast<int32_t>(seconds))),
                    _("Finished encoding ") + outputFile, Icon::Information};
        case OutcomeKind::Cancelled:
            return {_("Encoding Canceled"), _("Encoding Canceled"), Icon::Information};
        // Takes every kind other than finished and cancelled, and replaces an empty reason so that
        // the text does not break off without one.
        default:
            return {_("Encoding failed; no file was written.") + "\n\n" +
                        fromUtf8(reason.empty() ? "The reason is unknown." : reason),
                    _("Encoding failed: ") +
                        fromUtf8(reason.empty() ? "the reason is unknown" : reason),
                    Icon::Error};
    }
}

}  // namespace

void JobMessages::showRefusal(const JobOutcome& outcome) const {
    // A cancel before the job ran has nothing to report.
    if (outcome.kind == OutcomeKind::Cancelled) return;
    MessagePresenter& presenter = MessagePresenter::current();
    switch (outcome.step) {
        case Step::Paths:
        case Step::Settings:
            // The validator's style decides here: a plain box with no icon and no parent, or an
            // error box over the window.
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
        // Nothing to say for these two: the user has already answered about the existing output,
        // and a job that ran is reported by showOutcome.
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

void JobMessages::showOutcome(const JobOutcome& outcome) const {
    const EndWords words = endWords(outcome.kind, outcome.reason, outcome.seconds, wxString());
    MessagePresenter::current().showMessage(words.message, kCaption, words.icon, window_);
}

void JobMessages::notify(OutcomeKind kind, const std::string& reason,
                         const wxString& outputFile) const {
    const EndWords words = endWords(kind, reason, 0.0, outputFile);
    MessagePresenter::current().notify(kCaption, words.notification, words.icon, window_);
}
