#include "ui/mainFrame.h"

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <system_error>

#include "ardentcastCommon/ardentcast_ico.xpm"
#include "job/SourceAcceptance.h"
#include "page/PlayerPageGenerator.h"
#include "page/VendorLinks.h"
#include "source/CompanionFilters.h"
#include "source/SourceMediaInfo.h"
#include "ui/About.h"
#include "ui/DesktopUtilities.h"
#include "ui/JobMessages.h"
#include "ui/JobProgressView.h"
#include "ui/MessagePresenter.h"
#include "ui/OutputOptions.h"
#include "ui/OutputProposal.h"
#include "ui/PathRow.h"
#include "ui/SourceDropTarget.h"
#include "ui/SourceInformation.h"
#include "ui/StreamSettings.h"
#include "ui/UpdateCheck.h"

namespace {

const char* const kResultCaption = "Ardentcast Home Edition";
const char* const kQuestionCaption = "Ardentcast";
// Upper-case patterns too: a camera's CLIP.MP4 must show on a case-sensitive file system.
const char* const kSourceFilter =
    "Video files (avi,mpg,mpeg,mov,mp4,3gp)|"
    "*.avi;*.mpg;*.mpeg;*.mov;*.mp4;*.3gp;*.AVI;*.MPG;*.MPEG;*.MOV;*.MP4;*.3GP|"
    "All video files (*.*)|*.*";
const char* const kOutputFilter = "Ardentcast files (acf)|*.acf";

wxString fromUtf8(const std::string& text) {
    return wxString::FromUTF8(text.c_str());
}

// The window's two path rows differ only in these.
// clang-format off
PathRow::Kind sourceRow() {
    return {ID_INPUT_PATH, ID_INPUT_BROWSE, _("Input video path"), _("Locate your source video file"),
            _("Choose your video source file name "), kSourceFilter, false};
}
PathRow::Kind outputRow() {
    return {ID_OUTPUT_PATH, ID_OUTPUT_BROWSE, _("Output video path (.acf)"),
            _("Choose where to write the encoded video"), _("Set your video output file name"),
            kOutputFilter, true};
}
// clang-format on

// A notebook page whose controls stand one under the other in sizer.
wxPanel* newPage(wxNotebook* notebook, int id, wxBoxSizer*& sizer) {
    auto* page = new wxPanel(notebook, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    sizer = new wxBoxSizer(wxVERTICAL);
    page->SetSizer(sizer);
    return page;
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(mainFrame, wxFrame)
    EVT_CLOSE(mainFrame::OnClose)
    EVT_SHOW(mainFrame::OnShow)
    EVT_MENU(ID_MENU_EXIT, mainFrame::OnExit)
    EVT_MENU(ID_MENU_ONLINE_HELP, mainFrame::OnOnlineHelp)
    EVT_MENU(ID_MENU_CHECK_UPDATES, mainFrame::OnCheckForUpdates)
    EVT_MENU(ID_MENU_WEBSITE, mainFrame::OnVisitWebsite)
    EVT_MENU(ID_MENU_ABOUT, mainFrame::OnAbout)
    EVT_TEXT(ID_INPUT_PATH, mainFrame::OnSourcePathChanged)
    EVT_BUTTON(ID_ENCODE, mainFrame::OnEncodeButton)
wxEND_EVENT_TABLE()

mainFrame::mainFrame(wxWindow* parent, wxWindowID id, const wxString& title,
                     const wxPoint& position, const wxSize& size, long style)
    : fitter_(*this, size), jobTimer_(this, wxWindow::NewControlId()) {
    // clang-format on
    CompanionFilters::registerCompanionFilters();
    Create(parent, id, title, position, size, style, "frame");
    Bind(wxEVT_TIMER, &mainFrame::OnJobTimer, this, jobTimer_.GetId());
    SetToolTip(_("Ardentcast, a Pelloria Labs solution"));
    CreateMenus();
    CreateControls();
    SetIcon(wxIcon(ardentcast_ico_xpm));
    // A file dropped anywhere on the window, the path fields included, becomes the source.
    auto choose = [this](const wxString& path) { ChooseSource(path); };
    SetDropTarget(new SourceDropTarget(choose));
    sourceRow_->field()->SetDropTarget(new SourceDropTarget(choose));
    outputRow_->field()->SetDropTarget(new SourceDropTarget(choose));
    fitter_.fit(notebook_, 227);
    Centre(wxBOTH);
    SetTitle(_("Ardentcast Home Edition"));
    Refresh();
}

mainFrame::~mainFrame() {
    // Only a forced end of the program gets here with a job: it is cancelled and waited for.
    jobTimer_.Stop();
    session_.reset();
    startProbe_.reset();
}

void mainFrame::CreateMenus() {
    auto* menuBar = new wxMenuBar;
    auto* fileMenu = new wxMenu;
    fileMenu->Append(ID_MENU_EXIT, _("&Exit"));
    menuBar->Append(fileMenu, _("File"));
    auto* helpMenu = new wxMenu;
    helpMenu->Append(ID_MENU_ONLINE_HELP, _("OnLine help"));
    helpMenu->Append(ID_MENU_CHECK_UPDATES, _("Check for Updates"));
    helpMenu->Append(ID_MENU_WEBSITE, _("Visit Pelloria Labs website"));
    helpMenu->AppendSeparator();
    helpMenu->Append(ID_MENU_ABOUT, _("About"));
    menuBar->Append(helpMenu, _("Help"));
    SetMenuBar(menuBar);
}

void mainFrame::CreateControls() {
    auto* panel = new wxPanel(this, ID_PANEL, wxDefaultPosition, wxDefaultSize,
                              wxSUNKEN_BORDER | wxTAB_TRAVERSAL);
    auto* panelSizer = new wxBoxSizer(wxVERTICAL);
    panel->SetSizer(panelSizer);
    auto* notebookSizer = new wxBoxSizer(wxVERTICAL);
    panelSizer->Add(notebookSizer, 1, wxEXPAND | wxALL, 5);

    auto* notebook = new wxNotebook(panel, ID_NOTEBOOK, wxDefaultPosition, wxSize(-1, 227));
    notebook->AddPage(CreateVideoInputPage(notebook), _("Video Input"));
    notebook->AddPage(CreateSettingsPage(notebook), _("Settings"));
    notebook->AddPage(CreateVideoOutputPage(notebook), _("Video Output"));
    notebook->AddPage(CreateEncodePage(notebook), _("Encode"));
    notebookSizer->Add(notebook, 1, wxEXPAND | wxALL, 5);
    notebook_ = notebook;

    auto* frameSizer = new wxBoxSizer(wxVERTICAL);
    frameSizer->Add(panel, 1, wxEXPAND);
    SetSizer(frameSizer);
}

wxPanel* mainFrame::CreateVideoInputPage(wxNotebook* notebook) {
    wxBoxSizer* pageSizer = nullptr;
    wxPanel* page = newPage(notebook, ID_PAGE_VIDEO_INPUT, pageSizer);
    sourceRow_ = std::make_unique<PathRow>(page, pageSizer, sourceRow(), fitter_,
                                           [this](const wxString& path) { ChooseSource(path); });
    sourceInfo_ = std::make_unique<SourceInformation>(
        page, pageSizer, fitter_,
        [this](const SourceMediaInfo& info) { ShowSourceAcceptance(info); });
    return page;
}

wxPanel* mainFrame::CreateSettingsPage(wxNotebook* notebook) {
    wxBoxSizer* pageSizer = nullptr;
    wxPanel* page = newPage(notebook, ID_PAGE_SETTINGS, pageSizer);
    streamSettings_ = std::make_unique<StreamSettings>(page, pageSizer, fitter_);
    return page;
}

wxPanel* mainFrame::CreateVideoOutputPage(wxNotebook* notebook) {
    wxBoxSizer* pageSizer = nullptr;
    wxPanel* page = newPage(notebook, ID_PAGE_VIDEO_OUTPUT, pageSizer);
    outputRow_ =
        std::make_unique<PathRow>(page, pageSizer, outputRow(), fitter_,
                                  [this](const wxString& path) { outputRow_->setPath(path); });
    options_ = std::make_unique<OutputOptions>(page, pageSizer);
    return page;
}

wxPanel* mainFrame::CreateEncodePage(wxNotebook* notebook) {
    wxBoxSizer* pageSizer = nullptr;
    wxPanel* page = newPage(notebook, ID_PAGE_ENCODE, pageSizer);

    pageSizer->Add(5, 10, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    progressView_ = std::make_unique<JobProgressView>(page, pageSizer);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    pageSizer->Add(row, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    encodeButton_ = new wxButton(page, ID_ENCODE, _("Encode"));
    fitter_.keepWhole(encodeButton_, -1, _("Cancel"));
    row->Add(encodeButton_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    return page;
}

void mainFrame::OnShow(wxShowEvent& event) {
    event.Skip();
    if (!event.IsShown() || fittedOnScreen_) return;
    fittedOnScreen_ = true;
    // Sizes measured before the window reaches the screen can fall short with some themes;
    // measure again once the toolkit knows the real ones.
    CallAfter([this] {
        fitter_.fit(notebook_, 227);
        Centre(wxBOTH);
    });
}

JobSettings mainFrame::CurrentSettings() const {
    JobSettings settings;
    settings.sourcePath = sourceRow_->path();
    settings.outputPath = outputRow_->path();
    streamSettings_->fill(settings);
    return settings;
}

// ---- Closing

void mainFrame::OnClose(wxCloseEvent& event) {
    if (IsJobRunning()) {
        // Also after a forced close: the job is polled and reported by this window.
        if (event.CanVeto()) event.Veto();
        return;
    }
    startProbe_.reset();
    CompanionFilters::unregisterCompanionFilters();
    Destroy();
}

void mainFrame::OnExit(wxCommandEvent&) {
    // The File menu is disabled while a job runs; this guards the keyboard route too.
    if (IsJobRunning()) return;
    startProbe_.reset();
    CompanionFilters::unregisterCompanionFilters();
    Destroy();
}

// ---- Help menu

void mainFrame::OnOnlineHelp(wxCommandEvent&) {
    wxLaunchDefaultBrowser(fromUtf8(VendorLinks::standard().GetSupportAddress()));
}

void mainFrame::OnCheckForUpdates(wxCommandEvent&) {
    AskForUpdate(this);
}

void mainFrame::OnVisitWebsite(wxCommandEvent&) {
    wxLaunchDefaultBrowser(fromUtf8(VendorLinks::standard().GetHomeAddress()));
}

void mainFrame::OnAbout(wxCommandEvent&) {
    About::ShowNew(this);
}

// ---- Source and output selection

void mainFrame::ChooseSource(const wxString& path) {
    sourceRow_->setPath(path);
    outputRow_->setPath(fromUtf8(ProposeOutputPath(path.utf8_string(), outputRow_->path())));
}

// Every change of the source's path: a path that names no file changes nothing.
void mainFrame::OnSourcePathChanged(wxCommandEvent&) {
    if (!sourceInfo_) return;  // text events while the controls are being made
    sourceInfo_->Examine(sourceRow_->path());
}

bool mainFrame::IsExaminingSource() const {
    return sourceInfo_ && sourceInfo_->IsExamining();
}

void mainFrame::ShowSourceAcceptance(const SourceMediaInfo& info) {
    sourceAccepted_ = SourceAcceptance::accepts(info);
    if (!sourceAccepted_) {
        MessagePresenter::current().showMessage(fromUtf8(SourceAcceptance::refusalMessage()),
                                                kResultCaption, MessagePresenter::Icon::Information,
                                                this);
    }
    // While a job runs the button is its Cancel button and stays usable.
    if (!IsJobRunning()) encodeButton_->Enable(sourceAccepted_);
}

// Browsers run no script module and read no file for a page opened from disk, so the page is
// shown from a server on 127.0.0.1; opened from disk it can only say that.
void mainFrame::ShowPlayerPage(const std::string& outputPath) {
    MessagePresenter& desktop = MessagePresenter::current();
    const auto launch = [&desktop](const std::string& address) -> Expected<void> {
        if (desktop.openInBrowser(fromUtf8(address))) return {};
        return Error{"no browser could be started"};
    };
    const auto shown = preview_.show(outputPath, launch);
    if (!shown) {
        wxLogError("%s", fromUtf8("Cannot serve the player page: " + shown.reason() + "."));
        desktop.openInBrowser(fromUtf8(PlayerPageGenerator::pagePathOf(outputPath)));
    } else if (!shown->browser) {
        wxLogError("%s", fromUtf8("Cannot open the browser: " + shown->browser.reason() + "."));
    }
}

// ---- Job control

void mainFrame::OnEncodeButton(wxCommandEvent&) {
    // The start asked for goes on; its session follows in a moment.
    if (IsStartingJob()) return;
    MessagePresenter& presenter = MessagePresenter::current();
    if (IsJobRunning()) {
        questionOpen_ = true;
        const bool cancel = presenter.askYesNo(_("Cancel encoding ?"), kQuestionCaption, nullptr);
        questionOpen_ = false;
        if (cancel && session_) {
            cancelRequested_ = true;
            session_->cancel();
        }
        return;
    }
    if (presenter.askYesNo(_("Start encoding ?"), kQuestionCaption, nullptr)) StartEncodingJob();
}

void mainFrame::StartEncodingJob() {
    startRequest_ = EncodeSession::Request();
    startRequest_.settings = CurrentSettings();
    startRequest_.writePages = options_->writePages();
    startRequest_.graphicToolBar = options_->graphicToolBar();
    startRequest_.pagePlayerAtLeast = largestPicture_;
    // The job's one probe, made now for the file as it is now, off this thread.
    SourceProbe::Reports reports;
    reports.probed = [this](SourceProbe::Finding finding) {
        // Unless the start was dropped meanwhile, with the window closing.
        CallAfter([this, finding = std::move(finding)] {
            if (IsStartingJob()) RunEncodingJob(finding);
        });
    };
    try {
        startProbe_ = std::make_unique<SourceProbe>(std::move(reports));
    } catch (const std::system_error&) {
        // No thread to spare: the session probes for itself.
        RunEncodingJob(SourceProbe::Finding());
        return;
    }
    startProbe_->request(startRequest_.settings.sourcePath);
}

void mainFrame::RunEncodingJob(const SourceProbe::Finding& probe) {
    startProbe_.reset();
    EncodeSession::Request request = std::move(startRequest_);
    request.sourceProbe = probe.info;
    cancelRequested_ = false;
    EncodeSession::Observer& observer = *this;
    session_ = std::make_unique<EncodeSession>(std::move(request), observer);
    // The checks, the question and the set-up run here; a refusal has been shown on return.
    if (!session_->start()) {
        session_.reset();
        return;
    }
    ShowJobStarted();
    jobTimer_.Start(kPollMilliseconds);
}

void mainFrame::OnJobTimer(wxTimerEvent&) {
    // The job's end waits until "Cancel encoding ?" is answered, so its outcome is never shown
    // under an open question.
    if (!session_ || questionOpen_) return;
    if (!session_->poll()) session_.reset();
}

bool mainFrame::mayReplace(const std::string&) {
    return MessagePresenter::current().askYesNo("Output video file already exists: overwrite it ?",
                                                kQuestionCaption, nullptr);
}

void mainFrame::progress(const EncodeSession::Progress& progress) {
    if (cancelRequested_ || progress.streamCount == 0) return;
    progressView_->Show(progress.streamPercent, progress.streamIndex, progress.streamCount,
                        progress.jobPercent);
}

void mainFrame::finished(const EncodeSession::Outcome& outcome) {
    // The final messages wait for the user: no poll may come meanwhile.
    jobTimer_.Stop();
    const JobMessages messages(this);
    if (outcome.step != EncodeSession::Step::Job) {
        messages.showRefusal(outcome);
        return;
    }
    // Every job that was set up counts for the size of later pages' player.
    largestPicture_ = outcome.playerPicture;
    // Before the outcome's message box, which waits for the user.
    NotifyJobEnd(outcome.kind, outcome.reason, IsActive() && !IsIconized());
    messages.showOutcome(outcome);
    if (outcome.pagesAsked) ShowPages(outcome);
    ResetJobDisplay();
}

void mainFrame::ShowPages(const EncodeSession::Outcome& outcome) {
    for (const std::string& problem : outcome.pages.problems()) {
        wxLogError("%s", fromUtf8(problem));
    }
    // The applet page plays in no browser of today, so the video is shown on the player page.
    const HtmlPageResult& player = outcome.pages.playerPage;
    if (options_->showVideo() && player.pageWritten) ShowPlayerPage(outcome.outputPath);
}

void mainFrame::NotifyJobEnd(OutcomeKind kind, const std::string& reason, bool windowFocused) {
    if (windowFocused) return;
    JobMessages(this).notify(kind, reason,
                             wxFileName(outputRow_->field()->GetValue()).GetFullName());
}

void mainFrame::ShowJobStarted() {
    GetMenuBar()->EnableTop(0, false);
    jobRunning_ = true;
    encodeButton_->SetLabel(_("Cancel"));
    encodeButton_->Enable();
    progressView_->Start();
}

void mainFrame::ResetJobDisplay() {
    GetMenuBar()->EnableTop(0, true);
    progressView_->Reset();
    jobRunning_ = false;
    encodeButton_->SetLabel(_("Encode"));
    encodeButton_->Enable(sourceAccepted_);
}
