/*
 * Reads and writes the monitor's files. Day logs are appended one record per open, listed from
 * Data/ by file name, and read back by splitting on the record and field separators. The lists
 * show days as "YYYY-MM-DD", converted both ways from the "YYYYMMDD.log" names. HistorySort orders
 * rows for the history list. Settings go through the shared settings-line format and are saved by
 * an atomic replace.
 */
#include "monitor/monitor_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/ascii.h"
#include "platform/atomic_file.h"
#include "platform/settings_text.h"
#include "platform/unique_fd.h"

namespace tarnbrook {
namespace {

// Text order without regard to ASCII letter case; equal texts by their bytes.
bool TextBefore(const std::string& a, const std::string& b) {
    // Case-insensitive order comes first, and the byte comparison only breaks ties between texts
    // that differ in case alone. So "ABC" sorts before "abc", and the order stays strict.
    if (LessIgnoringCase(a, b)) return true;
    if (LessIgnoringCase(b, a)) return false;
    return a < b;
}

const std::string& Field(const LogRow& row, HistorySort::Column column) {
    switch (column) {
        case HistorySort::Column::Name:
            return row.name;
        case HistorySort::Column::Message:
            return row.message;
        case HistorySort::Column::Time:
            // Time, and any value outside the three, sorts by the time text, which as "HH:MM:SS"
            // orders by clock time.
            break;
    }
    return row.time;
}

}  // namespace

std::string FormatClock(const std::tm& time) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.tm_hour, time.tm_min, time.tm_sec);
    return text;
}

std::string DayLogFileName(const std::tm& date) {
    char text[32];
    // tm_year counts from 1900 and tm_mon from 0: tm_year 106, tm_mon 11 and tm_mday 31 give
    // "20061231.log".
    std::snprintf(text, sizeof text, "%04d%02d%02d.log", date.tm_year + 1900, date.tm_mon + 1,
                  date.tm_mday);
    return text;
}

std::string FormatLogRecord(const LogRow& row) {
    std::string record = row.time;
    record += LogFieldSeparator;
    record += row.name;
    record += LogFieldSeparator;
    record += row.message;
    record += LogRecordEnd;
    return record;
}

std::vector<LogRow> ParseDayLog(std::string_view text) {
    std::vector<LogRow> rows;
    while (!text.empty()) {
        const auto end = text.find(LogRecordEnd);
        std::string_view record = text.substr(0, end);
        // A last record without its end marker is still parsed, and the loop ends once no text is
        // left.
        text = end == std::string_view::npos ? std::string_view()
                                             : text.substr(end + LogRecordEnd.size());
        // Empty pieces, such as the text between two end markers, are skipped here.
        if (record.find(LogFieldSeparator) == std::string_view::npos) continue;
        std::vector<std::string> fields;
        while (fields.size() < 3) {
            const auto at = record.find(LogFieldSeparator);
            fields.emplace_back(record.substr(0, at));
            // With fewer than three separators the rest becomes the last field, and resize fills
            // the missing ones with empty text: "t", SEP, "n" gives time "t", name "n" and message
            // "".
            if (at == std::string_view::npos) break;
            record.remove_prefix(at + LogFieldSeparator.size());
        }
        fields.resize(3);
        rows.push_back({std::move(fields[0]), std::move(fields[1]), std::move(fields[2])});
    }
    return rows;
}

std::string DayOfLogFileName(std::string_view fileName) {
    // "20061231.log" gives "2006-12-31"; the name must be eight characters followed by ".log".
    if (fileName.size() != 12 || !fileName.ends_with(".log")) return {};
    return std::string(fileName.substr(0, 4)) + "-" + std::string(fileName.substr(4, 2)) + "-" +
           std::string(fileName.substr(6, 2));
}

std::string LogFileNameOfDay(std::string_view day) {
    std::string name;
    for (const char c : day) {
        if (c != '-') name += c;
    }
    return name + ".log";
}

Result<void> AppendToDayLogFile(const std::string& dataFolder, const std::tm& date,
                                const LogRow& row) {
    const std::string path = dataFolder + DayLogFileName(date);
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!file.Valid()) return LastError("open");
    // One write per record, so a reader never sees half of one.
    const std::string record = FormatLogRecord(row);
    std::string_view rest = record;
    // write may write less than asked or be interrupted, so the loop retries on EINTR and goes on
    // with the rest.
    while (!rest.empty()) {
        const ssize_t written = ::write(file.Get(), rest.data(), rest.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return LastError("write");
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    return file.Close();
}

std::vector<std::string> ListDayLogs(const std::string& dataFolder) {
    std::vector<std::string> names;
    DIR* folder = ::opendir(dataFolder.c_str());
    if (!folder) return {};
    while (const dirent* entry = ::readdir(folder)) {
        // DT_UNKNOWN is let through because some file systems leave d_type unset; such an entry is
        // kept when its name fits the pattern.
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
        if (!DayOfLogFileName(entry->d_name).empty()) names.emplace_back(entry->d_name);
    }
    ::closedir(folder);
    // Sorting the "YYYYMMDD.log" names as text puts them in date order, oldest first.
    std::sort(names.begin(), names.end());
    std::vector<std::string> days;
    for (const auto& name : names) days.push_back(DayOfLogFileName(name));
    return days;
}

std::vector<LogRow> ReadDayLog(const std::string& dataFolder, std::string_view day) {
    const auto text = ReadFile(dataFolder + LogFileNameOfDay(day));
    if (!text) return {};
    return ParseDayLog(*text);
}

void HistorySort::Click(Column column) {
    column_ = column;
    ascending_ = !ascending_;
}

void HistorySort::Apply(std::vector<LogRow>& rows) const {
    // stable_sort keeps file order among rows whose field compares equal; descending order only
    // swaps the arguments.
    std::stable_sort(rows.begin(), rows.end(), [this](const LogRow& a, const LogRow& b) {
        return ascending_ ? TextBefore(Field(a, column_), Field(b, column_))
                          : TextBefore(Field(b, column_), Field(a, column_));
    });
}

MonitorSettings ParseMonitorSettings(std::string_view text, MonitorSettings settings) {
    for (const auto& line : ParseSettingsLines(text)) {
        const auto value = ParseSettingsBoolean(line.value);
        // A value that does not convert leaves the flag as passed in. A later line for the same
        // key overrides an earlier one.
        if (!value) continue;
        if (line.key == "showballoon") settings.ShowBalloon = *value;
        if (line.key == "playsound") settings.PlaySound = *value;
    }
    return settings;
}

std::string FormatMonitorSettings(const MonitorSettings& settings) {
    return FormatSettingsLines({
        {"ShowBalloon", std::string(FormatSettingsBoolean(settings.ShowBalloon))},
        {"PlaySound", std::string(FormatSettingsBoolean(settings.PlaySound))},
    });
}

MonitorSettings LoadSetting(const std::string& path) {
    const MonitorSettings defaults;
    const auto text = ReadFile(path);
    return text ? ParseMonitorSettings(*text, defaults) : defaults;
}

bool SaveSetting(const std::string& path, const MonitorSettings& settings) {
    return ReplaceFileAtomically(path, FormatMonitorSettings(settings)).HasValue();
}

}  // namespace tarnbrook
