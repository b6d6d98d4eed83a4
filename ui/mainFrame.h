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
#include "preview/PagePreview.h"
#include "report/JobProgress.h"
#include "ui/FrameFitter.h"

class SourceMediaInfo;
class SourceStillView;

class wxButton;
class wxCheckBox;
class wxGauge;
class wxNotebook;
class wxPanel;
class wxStaticText;
class wxTextCtrl;

// Control and command ids of the main window.
enum MainFrameId {
    ID_MAINFRAME = 10000,
    ID_MENU_EXIT = 10001,
    ID_PANEL = 10002,
    ID_NOTEBOOK = 10003,
    ID_PAGE_VIDEO_INPUT = 10004,
    ID_PAGE_SETTINGS = 10005,
    ID_PAGE_VIDEO_OUTPUT = 10006,
    ID_MODEM = 10007,
    ID_LOFI = 10008,
    ID_PAGE_ENCODE = 10009,
    ID_MENU_CHECK_UPDATES = 10010,
    ID_START_TIME = 10011,
    ID_INPUT_PATH = 10012,
    ID_INPUT_BROWSE = 10013,
    ID_OUTPUT_PATH = 10014,
    ID_OUTPUT_BROWSE = 10015,
    ID_MENU_ONLINE_HELP = 10017,
    ID_MENU_WEBSITE = 10019,
    ID_WIDTH = 10020,
    ID_HEIGHT = 10021,
    ID_MENU_ABOUT = 10022,
    ID_CHANNELS = 10023,
    ID_GENERATE_HTML = 10024,
    ID_SHOW_VIDEO = 10025,
    ID_GAUGE = 10026,
    ID_STATUS = 10027,
    ID_ELAPSED = 10028,
    ID_REMAINING = 10029,
    ID_ELAPSED_LABEL = 10030,
    ID_REMAINING_LABEL = 10031,
    ID_ENCODE = 10032,
    ID_TOTAL_LABEL = 10033,
    ID_TOTAL = 10034,
    ID_SAMPLE_RATE = 10035,
    ID_END_TIME = 10036,
    ID_FPS = 10037,
    ID_DURATION = 10038,
    ID_HIFI = 10039,
    ID_GRAPHIC_TOOLBAR = 10041,
};

// The program's main window: the source, the settings, the output and the running job. A job is
// an encode session that the window starts and then polls on a timer, turning what it reports
// into labels and messages; the event loop runs on meanwhile.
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

    // Job control.
    void RunEncodingJob();
    void ShowProgress(int32_t percent, int32_t streamIndex, int32_t streamCount,
                      int32_t jobPercent);
    void ShowJobStarted();
    void ResetJobDisplay();
    // The source chosen with Browse or dropped on the window: fills the source, which probes
    // it, and proposes the output beside it or in the output's folder.
    void ChooseSource(const wxString& path);
    // Tells the desktop how a job ended when the user is not looking at the window.
    void NotifyJobEnd(OutcomeKind kind, const std::string& reason, bool windowFocused);
    // Opens the player page of an output in the browser, through a loopback server of the
    // page's files.
    void ShowPlayerPage(const std::string& outputPath);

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
    void LoadSourceInfo(wxCommandEvent& event);
    // Fills "Video Information" from a probe of the source and enables Encode for a source
    // that can be encoded.
    void ShowSourceInfo(const SourceMediaInfo& info);
    void OnBrowseSource(wxCommandEvent& event);
    void OnBrowseOutput(wxCommandEvent& event);
    void OnEncodeButton(wxCommandEvent& event);
    void OnHtmlOption(wxCommandEvent& event);
    void OnJobTimer(wxTimerEvent& event);

    // EncodeSession::Observer, called on this thread from inside start() and poll().
    bool mayReplace(const std::string& outputPath) override;
    void progress(const EncodeSession::Progress& progress) override;
    void finished(const EncodeSession::Outcome& outcome) override;
    // Names what the job's page step could not do, and shows the player page when asked to.
    void ShowPages(const EncodeSession::Outcome& outcome);

    wxTextCtrl* inputPath_ = nullptr;
    wxButton* inputBrowse_ = nullptr;
    wxTextCtrl* widthValue_ = nullptr;
    wxTextCtrl* heightValue_ = nullptr;
    wxTextCtrl* durationValue_ = nullptr;
    wxTextCtrl* fpsValue_ = nullptr;
    wxTextCtrl* channelsValue_ = nullptr;
    wxTextCtrl* sampleRateValue_ = nullptr;
    SourceStillView* sourceStill_ = nullptr;
    wxCheckBox* modem_ = nullptr;
    wxCheckBox* lofi_ = nullptr;
    wxCheckBox* hifi_ = nullptr;
    wxTextCtrl* startTime_ = nullptr;
    wxTextCtrl* endTime_ = nullptr;
    wxTextCtrl* outputPath_ = nullptr;
    wxButton* outputBrowse_ = nullptr;
    wxCheckBox* generateHtml_ = nullptr;
    wxCheckBox* showVideo_ = nullptr;
    wxCheckBox* graphicToolbar_ = nullptr;
    wxStaticText* status_ = nullptr;
    wxGauge* gauge_ = nullptr;
    wxStaticText* elapsed_ = nullptr;
    wxStaticText* remaining_ = nullptr;
    wxStaticText* total_ = nullptr;
    wxButton* encodeButton_ = nullptr;
    wxNotebook* notebook_ = nullptr;

    FrameFitter fitter_;
    bool fittedOnScreen_ = false;

    bool sourceAccepted_ = true;
    // The largest picture of every job since the program started: it sizes the pages' player.
    PictureSize largestPicture_;
    std::unique_ptr<EncodeSession> session_;  // set while a job runs
    wxTimer jobTimer_;
    bool jobRunning_ = false;
    bool cancelRequested_ = false;
    // "Cancel encoding ?" is open: the job's end waits for the answer.
    bool questionOpen_ = false;
    std::optional<JobProgress> progress_;  // set while a job runs
    // Serves the page of the last output shown; lives as long as the window.
    std::unique_ptr<PagePreview> preview_;

    wxDECLARE_EVENT_TABLE();
};
