// Gullwatch's icon in the notification area, with the tip "Gullwatch for
// Tarnbrook Pro": a left click hides or shows the window, the menu offers
// "&Show" and "&Exit" (which unloads without asking). Where the desktop has
// no notification area the icon is simply not there.
#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include "monitor/monitor_window.h"

namespace tarnbrook {

class MonitorTray : public QObject {
    Q_OBJECT
  public:
    explicit MonitorTray(MonitorWindow& window, QObject* parent = nullptr);

    void Show() { icon_.show(); }
    QSystemTrayIcon& Icon() { return icon_; }
    QMenu& Menu() { return menu_; }
    // The menu's commands, as the menu's actions run them.
    void Run(MonitorMenuCommand command);

  private:
    MonitorWindow& window_;
    QSystemTrayIcon icon_;
    QMenu menu_;
};

}  // namespace tarnbrook
