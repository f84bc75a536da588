// What the windows ask of the desktop: message boxes, the folder chooser, the
// "open" action and starting programs. The application hands in the real
// desktop; tests hand in a recording one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnbrook {

enum class MessageIcon { Information, Question, Error };

class Desktop {
  public:
    virtual ~Desktop() = default;
    virtual void ShowMessage(MessageIcon icon, std::string_view title, std::string_view text) = 0;
    virtual bool AskYesNo(std::string_view title, std::string_view question) = 0;
    // The chosen folder's path, or "" when the owner cancels.
    virtual std::string ChooseFolder(std::string_view title, std::string_view initialFolder) = 0;
    // Opens a web address or a local file with the desktop's default program.
    virtual void OpenUrl(std::string_view url) = 0;
    virtual void OpenFile(const std::string& path) = 0;
    // Starts a program detached, without a shell; false when it cannot start.
    virtual bool StartProgram(const std::string& program, const std::vector<std::string>& args) = 0;
};

// The program's title on its message boxes.
inline constexpr std::string_view kProgramTitle = "Tarnbrook";

}  // namespace tarnbrook
