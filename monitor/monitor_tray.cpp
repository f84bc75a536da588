/*
 * Puts the monitor in the desktop's tray. Its menu and left click forward to MonitorWindow, and
 * the icon hides when the window starts unloading. A one-second timer watches whether a tray
 * exists and reports each change through availabilityChanged.
 */
#include "monitor/monitor_tray.h"

#include "monitor/monitor_icon.h"

namespace tarnbrook {

MonitorTray::MonitorTray(MonitorWindow& window, QObject* parent,
                         std::function<bool()> trayAvailable)
    : QObject(parent), window_(window), trayAvailable_(std::move(trayAvailable)) {
    // Tests can pass their own check; without one, Qt's tray check is used.
    if (!trayAvailable_) trayAvailable_ = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    available_ = trayAvailable_();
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
                // Only a left click acts here; the context menu set above handles the menu click.
                if (reason == QSystemTrayIcon::Trigger) window_.TrayLeftClick();
            });
    // The icon goes first at the unload.
    connect(&window_, &MonitorWindow::unloading, this, [this] {
        // With wanted_ false, a tray that appears later does not show the icon again.
        wanted_ = false;
        availabilityTimer_.stop();
        icon_.hide();
    });
    // Qt tells of no tray that comes or goes: asking once a second costs one
    // round trip to the display.
    availabilityTimer_.setInterval(1000);
    connect(&availabilityTimer_, &QTimer::timeout, this, &MonitorTray::CheckAvailability);
    availabilityTimer_.start();
}

void MonitorTray::Show() {
    wanted_ = true;
    icon_.show();
}

void MonitorTray::CheckAvailability() {
    const bool available = trayAvailable_();
    // No signal is sent when nothing changed, so listeners hear only real changes.
    if (available == available_) return;
    available_ = available;
    // A tray that appears takes the icon afresh.
    if (available && wanted_) {
        icon_.hide();
        icon_.show();
    }
    emit availabilityChanged(available);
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
