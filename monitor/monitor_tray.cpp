#include "monitor/monitor_tray.h"

#include "monitor/monitor_icon.h"

namespace tarnbrook {

MonitorTray::MonitorTray(MonitorWindow& window, QObject* parent)
    : QObject(parent), window_(window) {
    icon_.setIcon(MonitorIcon());
    icon_.setToolTip(kMonitorCaption);
    QAction* show = menu_.addAction("&Show");
    show->setData(static_cast<int>(MonitorMenuCommand::Show));
    connect(show, &QAction::triggered, this, [this] { Run(MonitorMenuCommand::Show); });
    QAction* exit = menu_.addAction("&Exit");
    exit->setData(static_cast<int>(MonitorMenuCommand::Exit));
    connect(exit, &QAction::triggered, this, [this] { Run(MonitorMenuCommand::Exit); });
    icon_.setContextMenu(&menu_);
    connect(&icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger) window_.TrayLeftClick();
            });
    // The icon goes first at the unload.
    connect(&window_, &MonitorWindow::unloading, this, [this] { icon_.hide(); });
}

void MonitorTray::Run(MonitorMenuCommand command) {
    switch (command) {
        case MonitorMenuCommand::Show:
            window_.ShowFromTray();
            break;
        case MonitorMenuCommand::Exit:
            window_.Unload();
            break;
    }
}

}  // namespace tarnbrook
