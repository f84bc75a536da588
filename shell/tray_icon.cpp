/*
 * Wraps one QSystemTrayIcon for the main window. The context menu is built from kTrayMenu, and
 * each item's id is turned into a TrayCommand through TrayCommandOf; a left click or double click
 * becomes restoreRequested instead. The flash timer steps the shared TrayFlash and sets the icon
 * its picture gives. Add shows the icon and starts a once-a-second check for a tray, which runs
 * until Remove; before Add the icon stays hidden and no check runs.
 */
#include "shell/tray_icon.h"

#include "shell/qt_text.h"
#include "shell/skinned_chrome.h"

namespace tarnbrook {

TrayIcon::TrayIcon(TrayFlash& flash, QObject* parent, std::function<bool()> trayAvailable)
    : QObject(parent),
      flash_(flash),
      normal_(NamedPicture(QStringLiteral("icon-normal"))),
      alternate_(NamedPicture(QStringLiteral("icon-alternate"))),
      trayAvailable_(std::move(trayAvailable)) {
    // With no function handed in, the system's own answer is used, so trayAvailable_ is never
    // empty when called below.
    if (!trayAvailable_) trayAvailable_ = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    // Known from construction, so Available() has an answer even before Add.
    available_ = trayAvailable_();
    trayIcon_.setIcon(normal_);
    trayIcon_.setToolTip(ToQString(kTrayTip));
    for (const auto& item : kTrayMenu) {
        if (item.text.empty()) {
            // Separators keep their id as data too, so every action of the menu carries the id of
            // its kTrayMenu entry.
            menu_.addSeparator()->setData(item.id);
            continue;
        }
        QAction* action = menu_.addAction(ToQString(item.text));
        action->setData(item.id);
        connect(action, &QAction::triggered, this,
                [this, id = item.id] { emit commandChosen(TrayCommandOf(id)); });
    }
    trayIcon_.setContextMenu(&menu_);
    connect(&trayIcon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason why) {
                // Other reasons, such as the context click that opens the menu, restore nothing.
                if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick) {
                    emit restoreRequested();
                }
            });
    // 500 ms per tick, so TrayFlash's ten ticks last five seconds.
    flashTimer_.setInterval(500);
    connect(&flashTimer_, &QTimer::timeout, this, &TrayIcon::FlashTick);
    // Qt tells of no tray that comes or goes: asking once a second costs one
    // round trip to the display.
    availabilityTimer_.setInterval(1000);
    connect(&availabilityTimer_, &QTimer::timeout, this, &TrayIcon::CheckAvailability);
}

bool TrayIcon::Add() {
    added_ = true;
    available_ = trayAvailable_();
    // Without a tray the icon stays hidden, but the check still starts, so a tray that appears
    // later gets it.
    if (available_) trayIcon_.show();
    availabilityTimer_.start();
    return available_;
}

void TrayIcon::Remove() {
    added_ = false;
    availabilityTimer_.stop();
    trayIcon_.hide();
}

void TrayIcon::CheckAvailability() {
    const bool available = trayAvailable_();
    // Only a change is acted on and signalled.
    if (available == available_) return;
    available_ = available;
    // A tray that appears takes the icon afresh.
    if (added_) {
        trayIcon_.hide();
        if (available) trayIcon_.show();
    }
    emit availabilityChanged(available);
}

void TrayIcon::StartFlash() {
    // A running timer is left alone rather than restarted. Only TrayFlash::Flash restarts the
    // count, so it must be called first; otherwise the next tick finds the flash stopped and halts
    // the timer.
    if (!flashTimer_.isActive()) flashTimer_.start();
}

void TrayIcon::FlashTick() {
    // The last tick stops the timer but still sets the icon, so the flash ends showing the normal
    // picture.
    if (!flash_.Tick()) flashTimer_.stop();
    trayIcon_.setIcon(CurrentIcon());
    emit iconChanged(CurrentIcon());
}

QIcon TrayIcon::CurrentIcon() const {
    return flash_.Picture() == TrayPicture::Normal ? normal_ : alternate_;
}

void TrayIcon::ShowBalloon() {
    // Desktop notices take a time-out literally, so the balloon stays for the
    // usual ten seconds rather than the shortest time the desktop allows.
    constexpr int kBalloonMilliseconds = 10000;
    trayIcon_.showMessage(ToQString(kBalloonTitle), ToQString(kBalloonText),
                          QSystemTrayIcon::Information, kBalloonMilliseconds);
}

}  // namespace tarnbrook
