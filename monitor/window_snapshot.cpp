#include "monitor/window_snapshot.h"

#include <cstdio>

namespace tarnbrook {
namespace {

std::string JsonBool(bool value) {
    return value ? "true" : "false";
}

std::string JsonRows(const std::vector<LogRow>& rows) {
    std::string json = "[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) json += ", ";
        json += "[" + JsonString(rows[i].time) + ", " + JsonString(rows[i].name) + ", " +
                JsonString(rows[i].message) + "]";
    }
    return json + "]";
}

std::string JsonTexts(const std::vector<std::string>& texts) {
    std::string json = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) json += ", ";
        json += JsonString(texts[i]);
    }
    return json + "]";
}

}  // namespace

std::string JsonString(std::string_view text) {
    std::string json = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                json += "\\\"";
                break;
            case '\\':
                json += "\\\\";
                break;
            case '\n':
                json += "\\n";
                break;
            case '\r':
                json += "\\r";
                break;
            case '\t':
                json += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    json += escaped;
                } else {
                    json += c;
                }
        }
    }
    return json + "\"";
}

std::string SnapshotJson(const WindowSnapshot& snapshot) {
    std::string json = "{\n";
    json += "  \"visible\": " + JsonBool(snapshot.visible) + ",\n";
    json += "  \"tab\": " + JsonString(snapshot.tab) + ",\n";
    json += "  \"LVNew\": " + JsonRows(snapshot.lvNew) + ",\n";
    json += "  \"ListOld\": " + JsonTexts(snapshot.listOld) + ",\n";
    json += "  \"LVOld\": " + JsonRows(snapshot.lvOld) + ",\n";
    json += "  \"LabelTime\": " + JsonString(snapshot.labelTime) + ",\n";
    json += "  \"TextName\": " + JsonString(snapshot.textName) + ",\n";
    json += "  \"TextMsg\": " + JsonString(snapshot.textMsg) + ",\n";
    json += "  \"CheckBalloon\": " + JsonBool(snapshot.checkBalloon) + ",\n";
    json += "  \"CheckSound\": " + JsonBool(snapshot.checkSound) + ",\n";
    json += "  \"balloons\": " + std::to_string(snapshot.balloons) + ",\n";
    json += "  \"sounds\": " + std::to_string(snapshot.sounds) + ",\n";
    json += "  \"lastBalloonTitle\": " + JsonString(snapshot.lastBalloonTitle) + ",\n";
    json += "  \"lastBalloonText\": " + JsonString(snapshot.lastBalloonText) + "\n";
    return json + "}\n";
}

}  // namespace tarnbrook
