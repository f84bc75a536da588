// The tray icon of the main window: its pictures, the flash timer, the
// first-hide balloon and the menu of ids 0 to 7.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

#include "shell/tray_state.h"

namespace tarnbrook {

class TrayIcon : public QObject {
    Q_OBJECT
  public:
    TrayIcon(TrayFlash& flash, QObject* parent = nullptr);

    // Added at start-up when the desktop has a tray; false when it has none.
    bool Add();
    void Remove();
    bool Shown() const { return trayIcon_.isVisible(); }
    // A download started or ended: the flash timer runs (TimerIcon).
    void StartFlash();
    void ShowBalloon();

    QIcon CurrentIcon() const;
    QMenu& Menu() { return menu_; }
    bool FlashTimerRunning() const { return flashTimer_.isActive(); }
    // One TimerIcon tick.
    void FlashTick();

  signals:
    void restoreRequested();  // left click or double click
    void commandChosen(TrayCommand command);
    void iconChanged(const QIcon& icon);

  private:
    TrayFlash& flash_;
    QIcon normal_;     // ImageIcon1
    QIcon alternate_;  // ImageIcon2
    QSystemTrayIcon trayIcon_;
    QMenu menu_;
    QTimer flashTimer_;  // TimerIcon
};

}  // namespace tarnbrook
