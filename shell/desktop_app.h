// The desktop shell of tarnbrook: the main window with its state, the tray
// icon, and the About and plug-in manager windows they open, wired together.
#pragma once

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <string>

#include "shell/about_window.h"
#include "shell/main_window.h"
#include "shell/plugin_manager_window.h"
#include "shell/tray_icon.h"

namespace tarnbrook {

class DesktopShell : public QObject {
    Q_OBJECT
  public:
    DesktopShell(EventLoop& loop, Desktop& desktop, ServerOptions options,
                 MainWindowState::AddressSource addresses = DiscoverLocalAddresses);
    ~DesktopShell() override;

    // Shows the main window centred on the screen and adds the tray icon.
    void Launch();
    // The desktop's tray came or went. Without one the main window is never
    // hidden: one hidden in the tray that went comes back minimised.
    void TrayAvailabilityChanged(bool available);

    MainWindowState& State() { return state_; }
    MainWindow& Main() { return *main_; }
    TrayIcon& Tray() { return tray_; }
    AboutWindow* About() const { return about_; }
    PluginManagerWindow* Manager() const { return manager_; }

    void ShowAbout();
    // Hides the main window and opens the plug-in manager, filled afresh.
    void OpenPluginManager();
    void HideToTray();
    void RestoreMainWindow();
    void RunTrayCommand(TrayCommand command);

  signals:
    // The exit sequence has run; the program ends.
    void finished();

  private:
    MainWindowState state_;
    std::unique_ptr<MainWindow> main_;
    TrayIcon tray_;
    bool trayAdded_ = false;
    QPointer<AboutWindow> about_;
    QPointer<PluginManagerWindow> manager_;
    std::unique_ptr<PluginManagerState> managerState_;
};

// `tarnbrook [--home DIR]`: runs the window until the owner exits; returns
// the process exit code (1 without a display).
int RunDesktop(std::optional<std::string> home, int argc, char** argv);

}  // namespace tarnbrook
