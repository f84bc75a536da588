// The desktop's notices: balloons through the notification service
// (org.freedesktop.Notifications on the session bus), else the tray icon's
// own balloon; the sound is the named event sound "message-new-email"
// (libcanberra), a plain beep where the desktop has none.
#pragma once

#include <QObject>
#include <QSystemTrayIcon>

#include <memory>

#include "monitor/monitor_notices.h"

struct ca_context;

namespace tarnbrook {

class DesktopNotices : public QObject, public MonitorNotices {
    Q_OBJECT
  public:
    explicit DesktopNotices(QObject* parent = nullptr);
    ~DesktopNotices() override;

    // Where a balloon goes when the notification service cannot take it.
    void SetFallback(QSystemTrayIcon* tray) { tray_ = tray; }

    void ShowBalloon(const Balloon& balloon) override;
    void PlayNewMailSound() override;

  private:
    struct SoundContextDeleter {
        void operator()(ca_context* context) const;
    };

    void ShowOnTray(const Balloon& balloon);

    std::unique_ptr<ca_context, SoundContextDeleter> sound_;
    QSystemTrayIcon* tray_ = nullptr;
    bool bodyMarkup_ = false;  // the service reads the text as markup
};

}  // namespace tarnbrook
