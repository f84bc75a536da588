/*
 * Tests the helpers of the monitor's file formats: clock and day-log name formatting, day log
 * parsing, the mapping between log file names and dashed days, and appending, listing and reading
 * logs in a real folder. Record text is built from LogFieldSeparator and LogRecordEnd, and
 * FormatLogRecord output is parsed back by ParseDayLog, so the two are checked as a round trip. It
 * also covers HistorySort's click-to-flip order and the two-flag settings file: parsing,
 * formatting, loading and saving.
 */
#include "monitor/monitor_files.h"

#include "platform/atomic_file.h"
#include "tests/support/local_time.h"
#include "tests/support/result_printing.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnbrook {
namespace {

using testing::TempFolder;

using testing::At;

// The test texts are built from the real separator constants, so the cases hold whatever bytes
// those constants contain.
const std::string kField(LogFieldSeparator);
const std::string kEnd(LogRecordEnd);

// Each clock field and each date part is zero-padded to two digits, so 0:5:7 prints as "00:05:07"
// and January 2 becomes "0102" in the file name.
TEST(DayLogTest, ClockAndFileNamesHaveTwoDigitsEach) {
    EXPECT_EQ(FormatClock(At(2006, 12, 31, 23, 59, 58)), "23:59:58");
    EXPECT_EQ(FormatClock(At(2006, 1, 2, 0, 5, 7)), "00:05:07");
    EXPECT_EQ(DayLogFileName(At(2006, 12, 31)), "20061231.log");
    EXPECT_EQ(DayLogFileName(At(2007, 1, 2)), "20070102.log");
}

// ParseDayLog splits on the record end, then on the field separator. It returns rows in file
// order, keeps line breaks inside messages, drops fields past the third, leaves missing fields
// empty and skips record texts with no separator at all.
TEST(DayLogTest, ParsesRecordsInFileOrder) {
    struct Case {
        std::string text;
        std::vector<LogRow> rows;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"12:00:00" + kField + "Ann" + kField + "Hi" + kEnd, {{"12:00:00", "Ann", "Hi"}}},
        {"01:00:00" + kField + "A" + kField + "one" + kEnd + "02:00:00" + kField + "B" + kField +
             "two\r\nlines\n" + kEnd,
         {{"01:00:00", "A", "one"}, {"02:00:00", "B", "two\r\nlines\n"}}},
        // Fields past the third are dropped; missing ones stay empty.
        {"t" + kField + "n" + kField + "m" + kField + "extra" + kEnd, {{"t", "n", "m"}}},
        {"t" + kField + "n" + kEnd, {{"t", "n", ""}}},
        // Record texts without a separator are skipped, a last one without its end is read.
        {"junk" + kEnd + kEnd + "t" + kField + "n" + kField + "m", {{"t", "n", "m"}}},
        {"\xE5\xBC\xA0" + kField + "\xE4\xB8\x89" + kField + "\xE4\xBD\xA0\xE5\xA5\xBD" + kEnd,
         {{"\xE5\xBC\xA0", "\xE4\xB8\x89", "\xE4\xBD\xA0\xE5\xA5\xBD"}}},
    };
    // The case's text is streamed on failure so the failing input is shown.
    for (const auto& c : cases) EXPECT_EQ(ParseDayLog(c.text), c.rows) << c.text;

    // A message with CRLF and a tab, and a name with a two-byte character, survive FormatLogRecord
    // then ParseDayLog unchanged. Two records in a row stay separate.
    const LogRow row{"09:30:00", "Ren\xC3\xA9", "line\r\nline\tend"};
    EXPECT_EQ(ParseDayLog(FormatLogRecord(row) + FormatLogRecord(row)),
              (std::vector<LogRow>{row, row}));
}

// DayOfLogFileName accepts any eight characters before ".log", not just digits ("abcdefgh.log"
// gives "abcd-ef-gh"). Seven or nine characters, another extension or a trailing ".tmp" give an
// empty day.
TEST(DayLogTest, DaysAndFileNames) {
    struct Case {
        std::string fileName;
        std::string day;
    };
    const std::vector<Case> cases = {
        {"20061231.log", "2006-12-31"},
        {"abcdefgh.log", "abcd-ef-gh"},
        {"2006123.log", ""},
        {"200612310.log", ""},
        {"20061231.txt", ""},
        {"20061231.log.tmp", ""},
        {"message.cfg", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DayOfLogFileName(c.fileName), c.day) << c.fileName;
    // LogFileNameOfDay is the inverse: it drops the dashes and adds ".log".
    EXPECT_EQ(LogFileNameOfDay("2006-12-31"), "20061231.log");
}

TEST(DayLogTest, AppendsListsAndReadsBackFromTheFolder) {
    TempFolder temp;
    const std::string data = temp.MakeFolder("Data") + "/";
    const LogRow late{"23:59:59", "Ann", "before\r\nmidnight"};
    const LogRow early{"00:00:01", "\xE5\xBC\xA0\xE4\xB8\x89", "\xE4\xBD\xA0\xE5\xA5\xBD"};
    ASSERT_TRUE(AppendToDayLogFile(data, At(2006, 12, 31, 23, 59, 59), late));
    // The same row appended twice gives two records, so appends add to the file rather than
    // replacing it.
    ASSERT_TRUE(AppendToDayLogFile(data, At(2006, 12, 31, 23, 59, 59), late));
    ASSERT_TRUE(AppendToDayLogFile(data, At(2007, 1, 1, 0, 0, 1), early));
    temp.Write("Data/notes.txt", "x");
    // A foreign file and a seven-digit log name are in the folder to show that ListDayLogs passes
    // over them.
    temp.Write("Data/2006123.log", "x");

    EXPECT_EQ(ListDayLogs(data), (std::vector<std::string>{"2006-12-31", "2007-01-01"}));
    EXPECT_EQ(ReadDayLog(data, "2006-12-31"), (std::vector<LogRow>{late, late}));
    EXPECT_EQ(ReadDayLog(data, "2007-01-01"), (std::vector<LogRow>{early}));
    // A day with no file reads as empty rather than failing.
    EXPECT_TRUE(ReadDayLog(data, "2001-01-01").empty());
    EXPECT_TRUE(ListDayLogs(temp.PathOf("missing/")).empty());
    // Appending into a folder that does not exist returns false.
    EXPECT_FALSE(AppendToDayLogFile(temp.PathOf("missing/"), At(2007, 1, 1), early));
}

// The first click on a column sorts descending, and every later click flips the direction, whether
// on the same column or another. Trace: Time descending (11, 10, 09), then Time ascending, then
// Name descending (carl, bob, Ann), then Message ascending (a, b, c), which again gives carl bob
// Ann.
TEST(HistorySortTest, EachClickFlipsTheOrder) {
    const std::vector<LogRow> rows = {
        {"10:00:00", "bob", "b"}, {"09:00:00", "Ann", "c"}, {"11:00:00", "carl", "a"}};
    const auto order = [](const std::vector<LogRow>& sorted) {
        std::string names;
        for (const auto& row : sorted) names += row.name + " ";
        return names;
    };
    HistorySort sort;
    std::vector<LogRow> view = rows;

    sort.Click(HistorySort::Column::Time);
    sort.Apply(view);
    EXPECT_EQ(order(view), "carl bob Ann ") << "the first click on Time: newest first";
    sort.Click(HistorySort::Column::Time);
    sort.Apply(view);
    EXPECT_EQ(order(view), "Ann bob carl ");
    // Another column flips the order too; text sorts without regard to case.
    sort.Click(HistorySort::Column::Name);
    sort.Apply(view);
    EXPECT_EQ(order(view), "carl bob Ann ");
    sort.Click(HistorySort::Column::Message);
    sort.Apply(view);
    EXPECT_EQ(order(view), "carl bob Ann ");
}

// Keys match without regard to case but must be spelled exactly, with no space before "=". "0" or
// "false" in any case turns a flag off, a value that does not convert keeps the current flag, and
// a later line for the same key wins over an earlier one.
TEST(MonitorSettingsTest, ReadsTheTwoFlagsByTheBooleanRule) {
    struct Case {
        std::string text;
        MonitorSettings settings;
    };
    const std::vector<Case> cases = {
        {"", {true, true}},
        {"ShowBalloon=False\r\nPlaySound=False\r\n", {false, false}},
        {"showballoon=0\r\n", {false, true}},
        {"SHOWBALLOON=false\nplaysound=0\n", {false, false}},
        {"ShowBalloon=maybe\r\nPlaySound=\r\n", {true, true}},
        {"ShowBalloon=0\r\nShowBalloon=1\r\n", {true, true}},
        {"ShowBalloon =0\r\nBalloon=0\r\nno line\r\n", {true, true}},
    };
    for (const auto& c : cases) {
        // A default MonitorSettings is both on, as the empty-text case shows.
        EXPECT_EQ(ParseMonitorSettings(c.text, MonitorSettings{}), c.settings) << c.text;
    }
    // A value that does not convert keeps what was there.
    EXPECT_EQ(ParseMonitorSettings("ShowBalloon=yes", {false, false}),
              (MonitorSettings{false, false}));
    // The output is always two CRLF-ended lines with True/False words.
    EXPECT_EQ(FormatMonitorSettings({true, false}), "ShowBalloon=True\r\nPlaySound=False\r\n");
}

TEST(MonitorSettingsTest, LoadsDefaultsAndSavesTwoLines) {
    TempFolder temp;
    const std::string path = temp.PathOf("message.cfg");
    // A missing file loads as the defaults, both on.
    EXPECT_EQ(LoadSetting(path), (MonitorSettings{true, true}));
    ASSERT_TRUE(SaveSetting(path, {true, true}));
    EXPECT_EQ(ReadFile(path), "ShowBalloon=True\r\nPlaySound=True\r\n");
    ASSERT_TRUE(SaveSetting(path, {false, true}));
    EXPECT_EQ(LoadSetting(path), (MonitorSettings{false, true}));
    // Saving into a folder that does not exist returns false.
    EXPECT_FALSE(SaveSetting(temp.PathOf("missing/message.cfg"), {true, true}));
}

}  // namespace
}  // namespace tarnbrook
