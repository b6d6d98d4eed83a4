/*
 * Lets a test run code that talks to the user without a dialog appearing or waiting.
 * PresenterScope installs the presenter and gives the test access to it; calls made through
 * MessagePresenter then land in its lists, and their results come from answer, chosenFile and
 * browserStarts, which the test sets before the call.
 */
#pragma once

#include <wx/window.h>

#include <functional>
#include <memory>
#include <vector>

#include "ui/MessagePresenter.h"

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
        // Recorded before answer runs, so a callback can already see this question at the end of
        // the list.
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

    void notify(const wxString& title, const wxString& text, Icon icon, wxWindow*) override {
        // Reuses Message with the title as its caption; the parent is dropped, so it is null in
        // each notification.
        notifications.push_back({text, title, icon, nullptr});
    }
    // No browser in a test: the addresses are kept.
    bool openInBrowser(const wxString& address) override {
        opened.push_back(address);
        return browserStarts;
    }

    std::vector<wxString> messageTexts() const {
        std::vector<wxString> texts;
        for (const Message& message : messages) texts.push_back(message.text);
        return texts;
    }
    // Leaves notifications, the chooser lists, opened and the prepared results as they are; a test
    // that repeats a step has to empty those lists itself.
    void clear() {
        messages.clear();
        questions.clear();
        questionCaptions.clear();
    }

    std::function<bool(const wxString&)> answer = [](const wxString&) { return true; };
    wxString chosenFile;
    std::vector<Message> messages;
    std::vector<Message> notifications;
    std::vector<wxString> questions;
    std::vector<wxString> questionCaptions;
    std::vector<wxString> chooserMessages;
    std::vector<wxString> chooserDirectories;
    std::vector<wxString> chooserFilters;
    std::vector<bool> chooserForSaving;
    std::vector<wxString> opened;
    bool browserStarts = true;
};

// Installs a ScriptedPresenter for the life of the object.
class PresenterScope {
public:
    PresenterScope() {
        auto presenter = std::make_unique<ScriptedPresenter>();
        // Taken before the move, which leaves the unique_ptr empty. The pointer does not own the
        // presenter, so it must not be used once another one has been installed.
        presenter_ = presenter.get();
        MessagePresenter::install(std::move(presenter));
    }
    ~PresenterScope() { MessagePresenter::install(nullptr); }
    ScriptedPresenter& operator*() { return *presenter_; }
    ScriptedPresenter* operator->() { return presenter_; }

private:
    ScriptedPresenter* presenter_;
};
