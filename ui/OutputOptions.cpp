/*
 * Builds three ticked check boxes and answers from their live state, so a caller gets whatever is
 * on screen at that moment. A click on the HTML page box goes through followPages, which keeps the
 * video box unticked and disabled while no pages are wanted.
 */
#include "ui/OutputOptions.h"

#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "ui/MainFrameIds.h"

OutputOptions::OutputOptions(wxWindow* page, wxSizer* sizer) {
    auto* optionsSizer = new wxStaticBoxSizer(wxVERTICAL, page, _("Options"));
    sizer->Add(optionsSizer, 0, wxEXPAND | wxALL, 5);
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
    // The handler captures this, so the object must stay at its address for as long as the check
    // box can send events.
    generateHtml_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { followPages(); });
}

bool OutputOptions::writePages() const {
    return generateHtml_->GetValue();
}

bool OutputOptions::showVideo() const {
    return showVideo_->GetValue();
}

bool OutputOptions::graphicToolBar() const {
    return graphicToolbar_->GetValue();
}

// Ticking the pages again enables the video box but leaves it unticked, because the earlier choice
// is not remembered. The tool bar option is not affected.
void OutputOptions::followPages() {
    if (generateHtml_->GetValue()) {
        showVideo_->Enable();
    } else {
        showVideo_->SetValue(false);
        showVideo_->Disable();
    }
}
