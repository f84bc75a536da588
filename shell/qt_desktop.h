// The real desktop behind the windows: Qt message boxes and folder chooser
// (both keep the event loop, and so the server, running), the desktop's
// "open" action, and programs started detached and reaped on the loop.
#pragma once

#include <QPointer>
#include <QWidget>

#include <map>

#include "platform/child_process.h"
#include "platform/event_loop.h"
#include "shell/desktop.h"

namespace tarnbrook {

class QtDesktop : public Desktop {
  public:
    explicit QtDesktop(EventLoop& loop) : loop_(loop) {}
    QtDesktop(const QtDesktop&) = delete;
    QtDesktop& operator=(const QtDesktop&) = delete;
    ~QtDesktop() override;

    // The window that message boxes and the chooser belong to.
    void SetOwnerWindow(QWidget* window) { owner_ = window; }

    void ShowMessage(MessageIcon icon, std::string_view title, std::string_view text) override;
    bool AskYesNo(std::string_view title, std::string_view question) override;
    std::string ChooseFolder(std::string_view title, std::string_view initialFolder) override;
    void OpenUrl(std::string_view url) override;
    void OpenFile(const std::string& path) override;
    bool StartProgram(const std::string& program, const std::vector<std::string>& args) override;

  private:
    struct Started {
        ChildProcess process;
        EventLoop::WatchId watch = 0;
    };

    EventLoop& loop_;
    QPointer<QWidget> owner_;
    std::map<pid_t, Started> started_;  // until their exit is collected
};

}  // namespace tarnbrook
