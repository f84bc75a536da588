// The monitor's files: the day logs in Data/ (one file per day, records of
// time, name and message with control-character separators, no line breaks
// between them) and the settings file message.cfg.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace tarnbrook {

// Between the fields of a record: the codes 2, 5 and 15.
inline constexpr std::string_view LogFieldSeparator = "\x02\x05\x0F";
// After each record: the codes 3, 4 and 12.
inline constexpr std::string_view LogRecordEnd = "\x03\x04\x0C";

// One message as the lists show it.
struct LogRow {
    std::string time;
    std::string name;
    std::string message;

    bool operator==(const LogRow&) const = default;
};

// "HH:MM:SS" of a local time.
std::string FormatClock(const std::tm& time);
// "YYYYMMDD.log" of a local date.
std::string DayLogFileName(const std::tm& date);

std::string FormatLogRecord(const LogRow& row);
// The records of a day log in file order. A record text without a field
// separator is skipped; fields past the third are dropped, missing ones empty.
std::vector<LogRow> ParseDayLog(std::string_view text);

// "2006-12-31" for a file name of eight characters and ".log"; empty for any
// other name.
std::string DayOfLogFileName(std::string_view fileName);
// The file of a day as the list shows it: every "-" removed, ".log" added.
std::string LogFileNameOfDay(std::string_view day);

// Appends one record to the day log of its date in dataFolder (ending in "/"),
// creating the file when missing; the error of the step that failed when it cannot.
Result<void> AppendToDayLogFile(const std::string& dataFolder, const std::tm& date,
                                const LogRow& row);
// The days whose logs lie in dataFolder, oldest first.
std::vector<std::string> ListDayLogs(const std::string& dataFolder);
// The records of one day; none when its log cannot be read.
std::vector<LogRow> ReadDayLog(const std::string& dataFolder, std::string_view day);

// The history list's sort: clicking a column makes it the sort column and
// flips the order, which starts ascending, so the first click sorts descending.
class HistorySort {
  public:
    enum class Column { Time, Name, Message };

    void Click(Column column);
    void Apply(std::vector<LogRow>& rows) const;
    Column column() const { return column_; }
    bool ascending() const { return ascending_; }

  private:
    Column column_ = Column::Time;
    bool ascending_ = true;
};

struct MonitorSettings {
    bool ShowBalloon = true;
    bool PlaySound = true;

    bool operator==(const MonitorSettings&) const = default;
};

// message.cfg's lines applied over settings: the keys "showballoon" and
// "playsound" with the settings Boolean rule; other lines and values that do
// not convert leave the flags as they are.
MonitorSettings ParseMonitorSettings(std::string_view text, MonitorSettings settings);
std::string FormatMonitorSettings(const MonitorSettings& settings);
// Both flags on, then message.cfg when it can be read.
MonitorSettings LoadSetting(const std::string& path);
// Replaces message.cfg whole (a temporary file renamed); false when it cannot.
bool SaveSetting(const std::string& path, const MonitorSettings& settings);

}  // namespace tarnbrook
