// The snapshot file as the whole-program tests read it: every key with its
// value type, and texts escaped as the JSON grammar needs.
#include "monitor/window_snapshot.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnbrook {
namespace {

// Parses with Qt's JSON reader and records a non-fatal failure showing the parse error and the
// whole input; the document is returned either way, and after a failed parse it is null, so the
// later comparisons fail too.
QJsonDocument Parsed(const std::string& json) {
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError)
        << error.errorString().toStdString() << " in " << json;
    return document;
}

TEST(WindowSnapshotTest, JsonEscapesWhatTheJsonGrammarNeeds) {
    struct Case {
        std::string text;
        std::string json;
    };
    const std::vector<Case> cases = {
        {"plain", "\"plain\""},
        {"say \"hi\" \\o/", "\"say \\\"hi\\\" \\\\o/\""},
        {"a\r\nb\tc", "\"a\\r\\nb\\tc\""},
        {std::string("\x02\x05\x0F", 3), "\"\\u0002\\u0005\\u000f\""},
        {"\xE5\xBC\xA0\xE4\xB8\x89", "\"\xE5\xBC\xA0\xE4\xB8\x89\""},
    };
    for (const auto& c : cases) {
        WindowSnapshot snapshot;
        snapshot.message = c.text;
        const std::string json = SnapshotJson(snapshot);
        // Checks the literal text, key followed by a colon and one space, so an escape that parses
        // to the same value but is written differently still fails.
        EXPECT_NE(json.find("\"TextMsg\": " + c.json), std::string::npos) << json;
        // Parsing back must give the original bytes, proving each escape round-trips.
        EXPECT_EQ(Parsed(json)["TextMsg"].toString().toStdString(), c.text) << c.json;
    }
}

// Both sides are parsed before comparing, so key order and spacing don't matter, but each key's
// presence and value type do: false is not 0, and an empty array is not an empty string.
TEST(WindowSnapshotTest, EveryKeyCarriesItsValueType) {
    struct Case {
        const char* what;
        WindowSnapshot snapshot;
        const char* json;
    };
    WindowSnapshot shown;
    shown.visible = true;
    shown.tab = "History";
    shown.newMessages = {{"10:00:00", "Ann", "Hi"}};
    shown.days = {"2006-12-30", "2006-12-31"};
    shown.history = {{"09:00:00", "Bo", "two lines"}, {"11:00:00", "Cy", "late"}};
    shown.time = "09:00:00";
    shown.name = "Bo";
    // The message holds a real newline while its history row uses a space, so TextMsg must come
    // from message and not from the row.
    shown.message = "two\nlines";
    shown.showBalloon = true;
    shown.balloons = 2;
    shown.sounds = 1;
    shown.lastBalloonTitle = "Gullwatch";
    shown.lastBalloonText = "New message from Ann:\r\nHi";
    const std::vector<Case> cases = {
        // Empty lists are still lists and zero counts still numbers.
        {"nothing shown", WindowSnapshot{}, R"({
            "visible": false, "tab": "", "LVNew": [], "ListOld": [], "LVOld": [],
            "LabelTime": "", "TextName": "", "TextMsg": "",
            "CheckBalloon": false, "CheckSound": false, "balloons": 0, "sounds": 0,
            "lastBalloonTitle": "", "lastBalloonText": ""})"},
        {"a day picked", shown, R"({
            "visible": true, "tab": "History",
            "LVNew": [["10:00:00", "Ann", "Hi"]],
            "ListOld": ["2006-12-30", "2006-12-31"],
            "LVOld": [["09:00:00", "Bo", "two lines"], ["11:00:00", "Cy", "late"]],
            "LabelTime": "09:00:00", "TextName": "Bo", "TextMsg": "two\nlines",
            "CheckBalloon": true, "CheckSound": false, "balloons": 2, "sounds": 1,
            "lastBalloonTitle": "Gullwatch",
            "lastBalloonText": "New message from Ann:\r\nHi"})"},
    };
    for (const auto& c : cases) {
        // Stops this case if the output is not an object, since comparing a null document gives a
        // less useful message.
        const QJsonDocument written = Parsed(SnapshotJson(c.snapshot));
        ASSERT_TRUE(written.isObject()) << c.what;
        EXPECT_EQ(written, Parsed(c.json)) << c.what << ":\n" << SnapshotJson(c.snapshot);
    }
}

}  // namespace
}  // namespace tarnbrook
