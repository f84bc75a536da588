/*
 * Shows Gullwatch's notices on the desktop. The constructor opens a libcanberra context for sounds
 * and asks the notification service, without waiting, whether it reads markup; until the reply
 * comes, bodyMarkup_ stays false. ShowBalloon sends Notify asynchronously and falls back to the
 * tray icon set with SetFallback when the bus is missing or the call fails. PlayNewMailSound plays
 * the named event sound or beeps.
 */
#include "monitor/desktop_notices.h"

#include <canberra.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace tarnbrook {
namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
// How long a bus call may take before the tray's balloon stands in.
constexpr int kCallTimeoutMs = 2000;

QString Text(const std::string& text) {
    return QString::fromStdString(WithLineFeeds(text));
}

}  // namespace

void DesktopNotices::SoundContextDeleter::operator()(ca_context* context) const {
    ca_context_destroy(context);
}

DesktopNotices::DesktopNotices(QObject* parent) : QObject(parent) {
    ca_context* context = nullptr;
    // When no sound context can be created, sound_ stays empty and every sound falls back to a
    // beep.
    if (ca_context_create(&context) == CA_SUCCESS) {
        sound_.reset(context);
        ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "Gullwatch",
                                CA_PROP_APPLICATION_ID, "gullwatch", nullptr);
    }
    // Whether the service reads the text as markup decides whether a
    // visitor's "<" must be escaped.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    const auto call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, "GetCapabilities");
    // The watcher is a child of this object, and deleteLater frees it once its reply is handled.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                const QDBusPendingReply<QStringList> reply = *finished;
                // An error reply leaves bodyMarkup_ false, so the text is sent as it is.
                if (!reply.isError()) bodyMarkup_ = reply.value().contains("body-markup");
                finished->deleteLater();
            });
}

DesktopNotices::~DesktopNotices() = default;

void DesktopNotices::ShowBalloon(const Balloon& balloon) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        ShowOnTray(balloon);
        return;
    }
    // With markup on, a visitor's "<" or "&" is escaped so that it shows as typed.
    const QString body = bodyMarkup_ ? Text(balloon.text).toHtmlEscaped() : Text(balloon.text);
    auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
    // Notify's arguments in order: application name, 0 for a new notice rather than a replacement,
    // icon name, summary, body, no actions, hints and the display time.
    call << QString("Gullwatch") << 0u << QString("mail-message-new") << Text(balloon.title) << body
         << QStringList() << QVariantMap{{"category", "email.arrived"}}
         << -1;  // the service's own display time
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, balloon](QDBusPendingCallWatcher* finished) {
                if (finished->isError()) ShowOnTray(balloon);
                finished->deleteLater();
            });
}

void DesktopNotices::ShowOnTray(const Balloon& balloon) {
    // Without a tray set with SetFallback, a visible tray or tray message support, the balloon is
    // dropped without a trace.
    if (!tray_ || !tray_->isVisible() || !QSystemTrayIcon::supportsMessages()) return;
    tray_->showMessage(Text(balloon.title), Text(balloon.text), QSystemTrayIcon::Information);
}

void DesktopNotices::PlayNewMailSound() {
    // Played in the background; a desktop without the sound gets the bell.
    const int played = sound_
                           ? ca_context_play(sound_.get(), 0, CA_PROP_EVENT_ID, "message-new-email",
                                             CA_PROP_EVENT_DESCRIPTION, "New message", nullptr)
                           : CA_ERROR_NOTAVAILABLE;
    // A failed play, like a missing context, is answered with QApplication::beep().
    if (played != CA_SUCCESS) QApplication::beep();
}

}  // namespace tarnbrook
