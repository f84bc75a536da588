// Gullwatch's icon in the notification area, with the tip "Gullwatch for
// Tarnbrook Pro": a left click hides or shows the window, the menu offers
// "&Show" and "&Exit" (which unloads without asking). Whether the desktop
// shows tray icons is asked of the system and followed while the program
// runs, since a panel may start or end at any time.
#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>

#include "monitor/monitor_window.h"

namespace tarnbrook {

class MonitorTray : public QObject {
    Q_OBJECT
  public:
    // trayAvailable: whether the desktop shows tray icons now; the system's
    // answer unless a test hands in its own.
    explicit MonitorTray(MonitorWindow& window, QObject* parent = nullptr,
                         std::function<bool()> trayAvailable = {});

    void Show();
    QSystemTrayIcon& Icon() { return icon_; }
    QMenu& Menu() { return menu_; }
    // The menu's commands, as the menu's actions run them.
    void Run(MonitorMenuCommand command);

    bool Available() const { return available_; }
    // Asks again whether there is a tray; availabilityChanged on a change.
    void CheckAvailability();

  signals:
    void availabilityChanged(bool available);

  private:
    MonitorWindow& window_;
    std::function<bool()> trayAvailable_;
    bool available_ = false;
    bool wanted_ = false;  // Show() was called and the unload has not come
    QSystemTrayIcon icon_;
    QMenu menu_;
    QTimer availabilityTimer_;
};

}  // namespace tarnbrook
