#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ui/MessagePresenter.h"

// Stands in for the real message boxes: answers every question with a set reply and keeps what
// was shown. Installing it returns a handle; dropping the handle brings the real dialogs back.
class AnsweringPresenter : public MessagePresenter {
public:
    struct Shown {
        wxString text;
        wxString caption;
        Icon icon = Icon::None;
        bool question = false;
    };

    bool answer = false;
    std::vector<Shown> shown;
    std::function<void()> onQuestion;  // runs while a question is open

    void showMessage(const wxString& text, const wxString& caption, Icon icon, wxWindow*) override {
        shown.push_back({text, caption, icon, false});
    }
    bool askYesNo(const wxString& text, const wxString& caption, wxWindow*) override {
        shown.push_back({text, caption, Icon::Question, true});
        if (onQuestion) onQuestion();
        return answer;
    }

    size_t questionCount() const {
        size_t count = 0;
        for (const Shown& s : shown) count += s.question ? 1 : 0;
        return count;
    }

    // Installs a fresh presenter and returns it; it stays in use until uninstall().
    static AnsweringPresenter& install() {
        auto presenter = std::make_unique<AnsweringPresenter>();
        AnsweringPresenter& ref = *presenter;
        MessagePresenter::install(std::move(presenter));
        return ref;
    }
    static void uninstall() { MessagePresenter::install(nullptr); }
};
