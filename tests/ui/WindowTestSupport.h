#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/MessagePresenter.h"
#include "ui/mainFrame.h"

// Stands in for the dialogs: records every message and question, answers questions through a
// callback, and returns a prepared path from the file chooser.
class ScriptedPresenter : public MessagePresenter {
  public:
    struct Message {
        wxString text;
        wxString caption;
        Icon icon;
        wxWindow* parent;
    };

    void showMessage(const wxString& text, const wxString& caption, Icon icon,
                     wxWindow* parent) override {
        messages.push_back({text, caption, icon, parent});
    }
    bool askYesNo(const wxString& text, const wxString& caption, wxWindow*) override {
        questions.push_back(text);
        questionCaptions.push_back(caption);
        return answer(text);
    }
    wxString chooseFile(wxWindow*, const wxString& message, const wxString& directory,
                        const wxString& filter, bool forSaving) override {
        chooserMessages.push_back(message);
        chooserDirectories.push_back(directory);
        chooserFilters.push_back(filter);
        chooserForSaving.push_back(forSaving);
        return chosenFile;
    }

    std::vector<wxString> messageTexts() const {
        std::vector<wxString> texts;
        for (const Message& message : messages) texts.push_back(message.text);
        return texts;
    }
    void clear() {
        messages.clear();
        questions.clear();
        questionCaptions.clear();
    }

    std::function<bool(const wxString&)> answer = [](const wxString&) { return true; };
    wxString chosenFile;
    std::vector<Message> messages;
    std::vector<wxString> questions;
    std::vector<wxString> questionCaptions;
    std::vector<wxString> chooserMessages;
    std::vector<wxString> chooserDirectories;
    std::vector<wxString> chooserFilters;
    std::vector<bool> chooserForSaving;
};

// Installs a ScriptedPresenter for the life of the object.
class PresenterScope {
  public:
    PresenterScope();
    ~PresenterScope();
    ScriptedPresenter& operator*() { return *presenter_; }
    ScriptedPresenter* operator->() { return presenter_; }

  private:
    ScriptedPresenter* presenter_;
};

// A shown main window, destroyed (after any job's worker let go of it) at the end of the test.
class WindowUnderTest {
  public:
    WindowUnderTest();
    ~WindowUnderTest();
    mainFrame* operator->() { return frame_; }
    mainFrame* get() { return frame_; }
    // Forget the window once a test has closed it itself.
    void closed() { frame_ = nullptr; }

    template <typename Control>
    Control* control(int id) {
        return wxDynamicCast(wxWindow::FindWindowById(id, frame_), Control);
    }
    wxString text(int id) { return control<wxTextCtrl>(id)->GetValue(); }
    wxString label(int id) { return wxWindow::FindWindowById(id, frame_)->GetLabel(); }

    void click(int id);
    void setChecked(int id, bool value);
    void setText(int id, const std::string& text);

  private:
    mainFrame* frame_;
};

// Runs the toolkit's pending work: posted events, idle handlers and deferred deletions.
void processPendingWork();
