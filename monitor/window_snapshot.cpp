/*
 * Turns a WindowSnapshot into indented JSON text. Strings become QStrings, row lists become arrays
 * of three-element arrays, and plain string lists become arrays of strings. Counters and flags go
 * in as JSON numbers and booleans.
 */
#include "monitor/window_snapshot.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace tarnbrook {
namespace {

// QString::fromStdString reads the bytes as UTF-8.
QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// Each row as [time, name, message].
QJsonArray Rows(const std::vector<LogRow>& rows) {
    QJsonArray json;
    for (const LogRow& row : rows) {
        // The order is fixed as time, name, message, because a reader indexes the inner array by
        // position, not by key.
        json.append(QJsonArray{Text(row.time), Text(row.name), Text(row.message)});
    }
    return json;
}

QJsonArray Texts(const std::vector<std::string>& texts) {
    QJsonArray json;
    for (const std::string& text : texts) json.append(Text(text));
    return json;
}

}  // namespace

std::string SnapshotJson(const WindowSnapshot& snapshot) {
    // QJsonObject keeps its keys sorted, so the written order is alphabetical rather than the
    // order given here.
    const QJsonObject json{
        {"visible", snapshot.visible},
        {"tab", Text(snapshot.tab)},
        {"LVNew", Rows(snapshot.newMessages)},
        {"ListOld", Texts(snapshot.days)},
        {"LVOld", Rows(snapshot.history)},
        {"LabelTime", Text(snapshot.time)},
        {"TextName", Text(snapshot.name)},
        {"TextMsg", Text(snapshot.message)},
        {"CheckBalloon", snapshot.showBalloon},
        {"CheckSound", snapshot.playSound},
        {"balloons", snapshot.balloons},
        {"sounds", snapshot.sounds},
        {"lastBalloonTitle", Text(snapshot.lastBalloonTitle)},
        {"lastBalloonText", Text(snapshot.lastBalloonText)},
    };
    // toJson gives UTF-8 bytes, and toStdString hands them over as they are.
    return QJsonDocument(json).toJson(QJsonDocument::Indented).toStdString();
}

}  // namespace tarnbrook
