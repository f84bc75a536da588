// A desktop that records what the windows ask of it and answers from a
// script, for tests of the window logic and the windows.
#pragma once

#include <deque>
#include <set>
#include <string>
#include <vector>

#include "shell/desktop.h"

namespace tarnbrook::testing {

class FakeDesktop : public Desktop {
  public:
    struct Message {
        MessageIcon icon;
        std::string title;
        std::string text;
    };
    struct Started {
        std::string program;
        std::vector<std::string> args;
    };

    void ShowMessage(MessageIcon icon, std::string_view title, std::string_view text) override {
        messages.push_back({icon, std::string(title), std::string(text)});
    }
    bool AskYesNo(std::string_view title, std::string_view question) override {
        messages.push_back({MessageIcon::Question, std::string(title), std::string(question)});
        if (answers.empty()) return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::string ChooseFolder(std::string_view title, std::string_view initialFolder) override {
        chooserTitle = title;
        chooserStart = initialFolder;
        return chosenFolder;
    }
    void OpenUrl(std::string_view url) override { opened.emplace_back(url); }
    void OpenFile(const std::string& path) override { opened.push_back("file:" + path); }
    bool StartProgram(const std::string& program, const std::vector<std::string>& args) override {
        started.push_back({program, args});
        return startablePrograms.count(program) > 0;
    }

    // Scripted answers.
    std::deque<bool> answers;  // to AskYesNo, in order; No when none is left
    std::string chosenFolder;  // "" cancels the chooser
    std::set<std::string> startablePrograms;

    // What was asked.
    std::vector<Message> messages;
    std::vector<std::string> opened;
    std::vector<Started> started;
    std::string chooserTitle;
    std::string chooserStart;
};

}  // namespace tarnbrook::testing
