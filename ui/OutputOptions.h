#pragma once

class wxCheckBox;
class wxSizer;
class wxWindow;

// The Video Output page's options: the web pages beside a finished output, whether the video is
// then shown in the browser, and whether the applet's page gets its graphic tool bar. "Show video"
// needs the pages, so it is off and greyed while they are.
class OutputOptions {
public:
    // Builds the options box into sizer on page; every option starts ticked.
    OutputOptions(wxWindow* page, wxSizer* sizer);

    bool writePages() const;
    bool showVideo() const;
    bool graphicToolBar() const;

private:
    void followPages();

    wxCheckBox* generateHtml_ = nullptr;
    wxCheckBox* showVideo_ = nullptr;
    wxCheckBox* graphicToolbar_ = nullptr;
};
