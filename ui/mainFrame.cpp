#include "ui/mainFrame.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filename.h>
#include <wx/fontenum.h>
#include <wx/gauge.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "ardentcastCommon/ardentcast_ico.xpm"
#include "job/PathPieces.h"
#include "job/SourceAcceptance.h"
#include "page/PlayerPageGenerator.h"
#include "page/VendorLinks.h"
#include "report/ClockTime.h"
#include "source/CompanionFilters.h"
#include "source/SourceMediaInfo.h"
#include "ui/About.h"
#include "ui/DesktopUtilities.h"
#include "ui/JobMessages.h"
#include "ui/MessagePresenter.h"
#include "ui/OutputProposal.h"
#include "ui/SourceDropTarget.h"
#include "ui/SourceStillView.h"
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
const char* const kIdleStatus = "Stream 0 of 0: Done 0 %";
const char* const kResetStatus = "Stream 0 of 0:Done 0 %";
const char* const kZeroTime = "00:00:00";

wxString fromUtf8(const std::string& text) {
    return wxString::FromUTF8(text.c_str());
}

bool isExistingFile(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

wxFont valueFont() {
    // The face the layout was drawn with; where it is missing, the default sans-serif face.
    const wxString face = wxFontEnumerator::IsValidFacename("Tahoma") ? "Tahoma" : "";
    return wxFont(8, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, face);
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
    EVT_TEXT(ID_INPUT_PATH, mainFrame::LoadSourceInfo)
    EVT_BUTTON(ID_INPUT_BROWSE, mainFrame::OnBrowseSource)
    EVT_BUTTON(ID_OUTPUT_BROWSE, mainFrame::OnBrowseOutput)
    EVT_BUTTON(ID_ENCODE, mainFrame::OnEncodeButton)
    EVT_CHECKBOX(ID_GENERATE_HTML, mainFrame::OnHtmlOption)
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
    inputPath_->SetDropTarget(new SourceDropTarget(choose));
    outputPath_->SetDropTarget(new SourceDropTarget(choose));
    fitter_.fit(notebook_, 227);
    Centre(wxBOTH);
    SetTitle(_("Ardentcast Home Edition"));
    Refresh();
}

mainFrame::~mainFrame() {
    // Only a forced end of the program gets here with a job: it is cancelled and waited for.
    jobTimer_.Stop();
    session_.reset();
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
    auto* page = new wxPanel(notebook, ID_PAGE_VIDEO_INPUT, wxDefaultPosition, wxDefaultSize,
                             wxTAB_TRAVERSAL);
    auto* pageSizer = new wxBoxSizer(wxVERTICAL);
    page->SetSizer(pageSizer);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    pageSizer->Add(row, 0, wxALL, 5);
    inputPath_ =
        new wxTextCtrl(page, ID_INPUT_PATH, wxEmptyString, wxDefaultPosition, wxSize(339, -1));
    inputPath_->SetToolTip(_("Input video path"));
    row->Add(inputPath_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT | wxTOP | wxBOTTOM, 5);
    inputBrowse_ =
        new wxButton(page, ID_INPUT_BROWSE, _("Browse"), wxDefaultPosition, wxSize(48, -1));
    inputBrowse_->SetToolTip(_("Locate your source video file"));
    fitter_.keepWhole(inputBrowse_, 48);
    row->Add(inputBrowse_, 0, wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM, 5);

    auto* infoSizer = new wxStaticBoxSizer(wxHORIZONTAL, page, _("Video Information"));
    pageSizer->Add(infoSizer, 0, wxEXPAND | wxALL, 5);
    wxStaticBox* infoBox = infoSizer->GetStaticBox();
    const wxFont font = valueFont();
    auto addPair = [&](wxFlexGridSizer* grid, const wxString& label, int id,
                       const wxString& initial, const wxString& longest) {
        auto* text = new wxStaticText(infoBox, wxID_STATIC, label);
        grid->Add(text, 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
        auto* field =
            new wxTextCtrl(infoBox, id, initial, wxDefaultPosition, wxSize(60, -1), wxTE_RIGHT);
        field->SetFont(font);
        fitter_.keepWhole(field, 60, longest);
        field->Disable();
        grid->Add(field, 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
        return field;
    };

    infoSizer->Add(10, 5, 0, wxALL, 0);
    auto* leftGrid = new wxFlexGridSizer(2, 0, 0);
    infoSizer->Add(leftGrid, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    widthValue_ = addPair(leftGrid, _("Width:"), ID_WIDTH, "0", "00000");
    heightValue_ = addPair(leftGrid, _("Height:"), ID_HEIGHT, "0", "00000");
    durationValue_ = addPair(leftGrid, _("Duration:"), ID_DURATION, kZeroTime, "000:00:00");
    infoSizer->Add(30, 5, 0, wxALL, 0);
    auto* rightGrid = new wxFlexGridSizer(2, 0, 0);
    infoSizer->Add(rightGrid, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    fpsValue_ = addPair(rightGrid, _("Fps:"), ID_FPS, "00.00", "000.00");
    channelsValue_ = addPair(rightGrid, _("Audio Channels:"), ID_CHANNELS, "Stereo", "Stereo");
    sampleRateValue_ = addPair(rightGrid, _("Audio Sample Rate:"), ID_SAMPLE_RATE, "0", "000000");
    sourceStill_ = new SourceStillView(infoBox);
    infoSizer->Add(sourceStill_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    return page;
}

wxPanel* mainFrame::CreateSettingsPage(wxNotebook* notebook) {
    auto* page =
        new wxPanel(notebook, ID_PAGE_SETTINGS, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    auto* pageSizer = new wxBoxSizer(wxVERTICAL);
    page->SetSizer(pageSizer);

    auto* streamsSizer = new wxStaticBoxSizer(wxHORIZONTAL, page, _("Available Streams"));
    pageSizer->Add(streamsSizer, 0, wxEXPAND | wxALL, 5);
    auto addStream = [&](int id, const wxString& label, const wxString& tip) {
        auto* box = new wxCheckBox(streamsSizer->GetStaticBox(), id, label);
        box->SetValue(true);
        box->SetToolTip(tip);
        streamsSizer->Add(box, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        return box;
    };
    modem_ = addStream(ID_MODEM, _("Modem"), _("Dialup 56kbps"));
    lofi_ = addStream(ID_LOFI, _("LoFi"), _("ADSL 256Kbps"));
    hifi_ = addStream(ID_HIFI, _("HiFi"), _("ADSL 512kbps"));

    auto* rangeSizer = new wxStaticBoxSizer(wxVERTICAL, page, _("Time Range"));
    pageSizer->Add(rangeSizer, 0, wxEXPAND | wxALL, 5);
    wxStaticBox* rangeBox = rangeSizer->GetStaticBox();
    auto* grid = new wxFlexGridSizer(2, 0, 0);
    rangeSizer->Add(grid, 0, wxEXPAND | wxALL, 5);
    auto addTime = [&](const wxString& label, int id, const wxString& tip) {
        grid->Add(new wxStaticText(rangeBox, wxID_STATIC, label), 0, wxALIGN_CENTER | wxALL, 5);
        auto* field = new wxTextCtrl(rangeBox, id, "0", wxDefaultPosition, wxSize(48, -1));
        field->SetToolTip(tip);
        fitter_.keepWhole(field, 48, "000000");
        grid->Add(field, 0, wxALIGN_CENTER | wxALL, 5);
        return field;
    };
    startTime_ = addTime(_("Start Time:"), ID_START_TIME, _("Start encoding at (n) seconds"));
    endTime_ =
        addTime(_("End Time:"), ID_END_TIME, _("End encoding at (n) seconds; 0 means End of File"));
    return page;
}

wxPanel* mainFrame::CreateVideoOutputPage(wxNotebook* notebook) {
    auto* page = new wxPanel(notebook, ID_PAGE_VIDEO_OUTPUT, wxDefaultPosition, wxDefaultSize,
                             wxTAB_TRAVERSAL);
    auto* pageSizer = new wxBoxSizer(wxVERTICAL);
    page->SetSizer(pageSizer);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    pageSizer->Add(row, 0, wxALL, 5);
    outputPath_ =
        new wxTextCtrl(page, ID_OUTPUT_PATH, wxEmptyString, wxDefaultPosition, wxSize(339, -1));
    outputPath_->SetToolTip(_("Output video path (.acf)"));
    row->Add(outputPath_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT | wxTOP | wxBOTTOM, 5);
    outputBrowse_ =
        new wxButton(page, ID_OUTPUT_BROWSE, _("Browse"), wxDefaultPosition, wxSize(48, -1));
    outputBrowse_->SetToolTip(_("Choose where to write the encoded video"));
    fitter_.keepWhole(outputBrowse_, 48);
    row->Add(outputBrowse_, 0, wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM, 5);

    auto* optionsSizer = new wxStaticBoxSizer(wxVERTICAL, page, _("Options"));
    pageSizer->Add(optionsSizer, 0, wxEXPAND | wxALL, 5);
    auto addOption = [&](int id, const wxString& label, const wxString& tip) {
        auto* optionRow = new wxBoxSizer(wxHORIZONTAL);
        optionsSizer->Add(optionRow, 0, 0, 0);
        auto* box = new wxCheckBox(optionsSizer->GetStaticBox(), id, label);
        box->SetValue(true);
        box->SetToolTip(tip);
        optionRow->Add(box, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT | wxTOP | wxBOTTOM, 5);
        return box;
    };
    generateHtml_ = addOption(ID_GENERATE_HTML, _("Generate HTML page"),
                              _("Generate HTML page ready for surfing"));
    showVideo_ =
        addOption(ID_SHOW_VIDEO, _("Show video"), _("Show video inside the generate HTML page"));
    graphicToolbar_ = addOption(ID_GRAPHIC_TOOLBAR, _("Graphic ToolBar"),
                                _("Generate graphic Toobar using JPG image"));
    return page;
}

wxPanel* mainFrame::CreateEncodePage(wxNotebook* notebook) {
    auto* page =
        new wxPanel(notebook, ID_PAGE_ENCODE, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    auto* pageSizer = new wxBoxSizer(wxVERTICAL);
    page->SetSizer(pageSizer);

    pageSizer->Add(5, 10, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    status_ = new wxStaticText(page, ID_STATUS, kIdleStatus);
    pageSizer->Add(status_, 0, wxEXPAND | wxALL, 5);
    gauge_ = new wxGauge(page, ID_GAUGE, 100, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL);
    gauge_->SetValue(0);
    pageSizer->Add(gauge_, 0, wxEXPAND | wxALL, 5);

    auto* grid = new wxFlexGridSizer(3, 2, 0, 0);
    pageSizer->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    auto addTime = [&](const wxString& label, int labelId, int valueId) {
        grid->Add(new wxStaticText(page, labelId, label), 0,
                  wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
        auto* value = new wxStaticText(page, valueId, kZeroTime);
        grid->Add(value, 0, wxALIGN_CENTER | wxALL, 5);
        return value;
    };
    elapsed_ = addTime(_("Elapsed Time:"), ID_ELAPSED_LABEL, ID_ELAPSED);
    remaining_ = addTime(_("Remaining Time:"), ID_REMAINING_LABEL, ID_REMAINING);
    total_ = addTime(_("Total Time:"), ID_TOTAL_LABEL, ID_TOTAL);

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
    settings.sourcePath = inputPath_->GetValue().utf8_string();
    settings.outputPath = outputPath_->GetValue().utf8_string();
    settings.profiles = {modem_->GetValue(), lofi_->GetValue(), hifi_->GetValue()};
    settings.startTimeText = startTime_->GetValue().utf8_string();
    settings.endTimeText = endTime_->GetValue().utf8_string();
    return settings;
}

// ---- Closing

void mainFrame::OnClose(wxCloseEvent& event) {
    if (IsJobRunning()) {
        // Also after a forced close: the job is polled and reported by this window.
        if (event.CanVeto()) event.Veto();
        return;
    }
    CompanionFilters::unregisterCompanionFilters();
    Destroy();
}

void mainFrame::OnExit(wxCommandEvent&) {
    // The File menu is disabled while a job runs; this guards the keyboard route too.
    if (IsJobRunning()) return;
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

void mainFrame::OnBrowseSource(wxCommandEvent&) {
    const std::string current = inputPath_->GetValue().utf8_string();
    const wxString directory =
        current.empty() ? wxGetHomeDir() : fromUtf8(PathPieces::directoryOf(current));
    const wxString chosen = MessagePresenter::current().chooseFile(
        this, _("Choose your video source file name "), directory, kSourceFilter, false);
    if (!chosen.empty()) ChooseSource(chosen);
}

void mainFrame::ChooseSource(const wxString& path) {
    inputPath_->SetValue(path);
    const std::string proposal =
        ProposeOutputPath(path.utf8_string(), outputPath_->GetValue().utf8_string());
    outputPath_->SetValue(fromUtf8(proposal));
}

void mainFrame::OnBrowseOutput(wxCommandEvent&) {
    const std::string current = outputPath_->GetValue().utf8_string();
    const wxString directory =
        current.empty() ? wxGetHomeDir() : fromUtf8(PathPieces::directoryOf(current));
    const wxString chosen = MessagePresenter::current().chooseFile(
        this, _("Set your video output file name"), directory, kOutputFilter, true);
    if (!chosen.empty()) outputPath_->SetValue(chosen);
}

// The one place where the window probes a source: every change of the input path that names a
// file.
void mainFrame::LoadSourceInfo(wxCommandEvent&) {
    if (!inputPath_) return;  // text events while the controls are being made
    const std::string path = inputPath_->GetValue().utf8_string();
    if (!isExistingFile(path)) return;

    sourceStill_->ShowStillOf(path);
    SourceMediaInfo info(path);
    info.releaseDetector();
    ShowSourceInfo(info);
}

void mainFrame::ShowSourceInfo(const SourceMediaInfo& info) {
    widthValue_->ChangeValue(wxString::Format("%d", info.getWidth()));
    heightValue_->ChangeValue(wxString::Format("%d", info.getHeight()));
    const double duration = info.getDuration();
    durationValue_->ChangeValue(
        fromUtf8(FormatClockTime(duration > 0 ? static_cast<int32_t>(duration) : 0)));
    fpsValue_->ChangeValue(wxString::Format("%2.2f", info.getFrameRate()));
    channelsValue_->ChangeValue(info.getChannels() == 1 ? "Mono" : "Stereo");
    sampleRateValue_->ChangeValue(wxString::Format("%d", info.getSampleRate()));

    sourceAccepted_ = SourceAcceptance::accepts(info);
    if (!sourceAccepted_) {
        MessagePresenter::current().showMessage(fromUtf8(SourceAcceptance::refusalMessage()),
                                                kResultCaption, MessagePresenter::Icon::Information,
                                                this);
    }
    // While a job runs the button is its Cancel button and stays usable.
    if (!IsJobRunning()) encodeButton_->Enable(sourceAccepted_);
}

// ---- HTML options

void mainFrame::OnHtmlOption(wxCommandEvent&) {
    if (generateHtml_->GetValue()) {
        showVideo_->Enable();
    } else {
        showVideo_->SetValue(false);
        showVideo_->Disable();
    }
}

// Browsers run no script module and read no file for a page opened from disk, so the page is
// shown from a server on 127.0.0.1; opened from disk it can only say that.
void mainFrame::ShowPlayerPage(const std::string& outputPath) {
    std::string reason;
    if (!preview_ || preview_->outputPath() != outputPath) {
        preview_.reset();
        auto preview = std::make_unique<PagePreview>(outputPath);
        if (!preview->start(reason)) {
            wxLogError("%s", fromUtf8("Cannot serve the player page: " + reason + "."));
            OpenInDefaultBrowser(fromUtf8(PlayerPageGenerator::pagePathOf(outputPath)));
            return;
        }
        preview_ = std::move(preview);
    }
    const auto launch = [](const std::string& address, std::string& why) {
        why = "no browser could be started";
        return OpenInDefaultBrowser(fromUtf8(address));
    };
    if (!preview_->openInBrowser(launch, reason)) {
        wxLogError("%s", fromUtf8("Cannot open the browser: " + reason + "."));
    }
}

// ---- Job control

void mainFrame::OnEncodeButton(wxCommandEvent&) {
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
    if (presenter.askYesNo(_("Start encoding ?"), kQuestionCaption, nullptr)) RunEncodingJob();
}

void mainFrame::RunEncodingJob() {
    EncodeSession::Request request;
    request.settings = CurrentSettings();
    request.writePages = generateHtml_->GetValue();
    request.graphicToolBar = graphicToolbar_->GetValue();
    request.pagePlayerAtLeast = largestPicture_;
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
    ShowProgress(progress.streamPercent, progress.streamIndex, progress.streamCount,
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
    if (showVideo_->GetValue() && player.pageWritten) ShowPlayerPage(outcome.outputPath);
}

void mainFrame::NotifyJobEnd(OutcomeKind kind, const std::string& reason, bool windowFocused) {
    if (windowFocused) return;
    JobMessages(this).notify(kind, reason, wxFileName(outputPath_->GetValue()).GetFullName());
}

void mainFrame::ShowJobStarted() {
    GetMenuBar()->EnableTop(0, false);
    jobRunning_ = true;
    encodeButton_->SetLabel(_("Cancel"));
    encodeButton_->Enable();
    progress_.emplace(std::time(nullptr));
}

void mainFrame::ShowProgress(int32_t percent, int32_t streamIndex, int32_t streamCount,
                             int32_t jobPercent) {
    if (!progress_) progress_.emplace(std::time(nullptr));
    const JobProgress::Display shown =
        progress_->update(percent, streamIndex, streamCount, jobPercent, std::time(nullptr));
    elapsed_->SetLabel(fromUtf8(FormatClockTime(shown.elapsed)));
    remaining_->SetLabel(fromUtf8(FormatClockTime(shown.remaining)));
    total_->SetLabel(fromUtf8(FormatClockTime(shown.total)));
    gauge_->SetValue(std::clamp(percent, 0, 100));
    status_->SetLabel(fromUtf8(shown.status));
    // Longer texts (hours past 99) must not be cut by the sizes of the shorter ones.
    status_->GetParent()->Layout();
}

void mainFrame::ResetJobDisplay() {
    GetMenuBar()->EnableTop(0, true);
    status_->SetLabel(kResetStatus);
    gauge_->SetValue(0);
    jobRunning_ = false;
    encodeButton_->SetLabel(_("Encode"));
    encodeButton_->Enable(sourceAccepted_);
    elapsed_->SetLabel(kZeroTime);
    remaining_->SetLabel(kZeroTime);
    progress_.reset();
}
