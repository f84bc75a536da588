// The tray icon of the main window: its pictures, the flash timer, the
// first-hide balloon and the menu of ids 0 to 7. Whether the desktop shows
// tray icons is asked of the system and followed while the program runs.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>

#include "shell/tray_state.h"

namespace tarnbrook {

class TrayIcon : public QObject {
    Q_OBJECT
  public:
    // trayAvailable: whether the desktop shows tray icons now; the system's
    // answer unless a test hands in its own.
    TrayIcon(TrayFlash& flash, QObject* parent = nullptr, std::function<bool()> trayAvailable = {});

    // Added at start-up; shown while the desktop has a tray. True when it has one now.
    bool Add();
    void Remove();
    bool Available() const { return available_; }
    // Asks again whether there is a tray; availabilityChanged on a change.
    void CheckAvailability();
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
    void availabilityChanged(bool available);

  private:
    TrayFlash& flash_;
    QIcon normal_;     // ImageIcon1
    QIcon alternate_;  // ImageIcon2
    QSystemTrayIcon trayIcon_;
    QMenu menu_;
    QTimer flashTimer_;  // TimerIcon
    std::function<bool()> trayAvailable_;
    bool available_ = false;
    bool added_ = false;
    QTimer availabilityTimer_;
};

}  // namespace tarnbrook
