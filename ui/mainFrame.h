#pragma once

#include <wx/frame.h>
#include <wx/timer.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "container/ContainerWriter.h"
#include "job/EncodeSession.h"
#include "job/JobGeometry.h"
#include "job/JobSettings.h"
#include "job/SourceProbe.h"
#include "preview/ShowVideo.h"
#include "ui/FrameFitter.h"
#include "ui/MainFrameIds.h"

class JobProgressView;
class OutputOptions;
class PathRow;
class SourceInformation;
class SourceMediaInfo;
class StreamSettings;

class wxButton;
class wxNotebook;
class wxPanel;

// The program's main window: the source, the settings, the output and the running job. It only
// shows: what the source holds is found on a thread of its own (SourceInformation), a job is an
// encode session that the window starts and then polls on a timer, turning what it reports into
// labels and messages, and "Show video" is one call of the engine (ShowVideo). Nothing here waits
// for a disk; the event loop runs on meanwhile.
class mainFrame : public wxFrame, private EncodeSession::Observer {
public:
    static constexpr long kStyle =
        wxCAPTION | wxSUNKEN_BORDER | wxCLOSE_BOX | wxSYSTEM_MENU | wxMINIMIZE_BOX;
    // How often a running job's progress is shown.
    static constexpr int kPollMilliseconds = 300;

    mainFrame(wxWindow* parent, wxWindowID id, const wxString& title,
              const wxPoint& position = wxDefaultPosition, const wxSize& size = wxSize(450, 299),
              long style = kStyle);
    ~mainFrame() override;

    // The settings the controls hold now.
    JobSettings CurrentSettings() const;
    // From the start of a job until its final message has been closed.
    bool IsJobRunning() const { return jobRunning_; }
    // The start was asked for and its source is being probed; the job's session follows.
    bool IsStartingJob() const { return startProbe_ != nullptr; }
    // The source named last is being looked at; its information is not shown yet.
    bool IsExaminingSource() const;

    // The source chosen with Browse or dropped on the window: fills the source, which probes
    // it, and proposes the output beside it or in the output's folder.
    void ChooseSource(const wxString& path);
    // Tells the desktop how a job ended when the user is not looking at the window.
    void NotifyJobEnd(OutcomeKind kind, const std::string& reason, bool windowFocused);

private:
    void CreateMenus();
    void CreateControls();
    wxPanel* CreateVideoInputPage(wxNotebook* notebook);
    wxPanel* CreateSettingsPage(wxNotebook* notebook);
    wxPanel* CreateVideoOutputPage(wxNotebook* notebook);
    wxPanel* CreateEncodePage(wxNotebook* notebook);
    void OnShow(wxShowEvent& event);

    void OnClose(wxCloseEvent& event);
    void OnExit(wxCommandEvent& event);
    void OnOnlineHelp(wxCommandEvent& event);
    void OnCheckForUpdates(wxCommandEvent& event);
    void OnVisitWebsite(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnSourcePathChanged(wxCommandEvent& event);
    // Enables Encode for a source that can be encoded, and says why one cannot.
    void ShowSourceAcceptance(const SourceMediaInfo& info);
    void OnEncodeButton(wxCommandEvent& event);
    void OnJobTimer(wxTimerEvent& event);

    // Job control: the start is asked for, the source probed on a thread of its own, then the
    // session runs with that probe.
    void StartEncodingJob();
    void RunEncodingJob(const SourceProbe::Finding& probe);
    void ShowJobStarted();
    void ResetJobDisplay();

    // EncodeSession::Observer, called on this thread from inside start() and poll().
    bool mayReplace(const std::string& outputPath) override;
    void progress(const EncodeSession::Progress& progress) override;
    void finished(const EncodeSession::Outcome& outcome) override;
    // Names what the job's page step could not do, and shows the player page when asked to.
    void ShowPages(const EncodeSession::Outcome& outcome);
    // Opens the player page of an output in the browser, through a loopback server of the
    // page's files.
    void ShowPlayerPage(const std::string& outputPath);

    std::unique_ptr<PathRow> sourceRow_;
    std::unique_ptr<PathRow> outputRow_;
    std::unique_ptr<SourceInformation> sourceInfo_;
    std::unique_ptr<JobProgressView> progressView_;
    std::unique_ptr<StreamSettings> streamSettings_;
    std::unique_ptr<OutputOptions> options_;
    wxButton* encodeButton_ = nullptr;
    wxNotebook* notebook_ = nullptr;

    FrameFitter fitter_;
    bool fittedOnScreen_ = false;

    bool sourceAccepted_ = true;
    // The largest picture of every job since the program started: it sizes the pages' player.
    PictureSize largestPicture_;
    // A start asked for, kept as it was asked until the probe of its source comes.
    EncodeSession::Request startRequest_;
    std::unique_ptr<SourceProbe> startProbe_;  // set while a start waits for its probe
    std::unique_ptr<EncodeSession> session_;   // set while a job runs
    wxTimer jobTimer_;
    bool jobRunning_ = false;
    bool cancelRequested_ = false;
    // "Cancel encoding ?" is open: the job's end waits for the answer.
    bool questionOpen_ = false;
    // Serves the page of the last output shown; lives as long as the window.
    ShowVideo preview_;

    wxDECLARE_EVENT_TABLE();
};
