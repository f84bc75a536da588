/*
 * Tests MonitorWindowState, the model behind the monitor window, and the helpers it uses. These
 * are the table of controls each tab shows, the text conversions for list rows, text boxes and
 * balloons, and the tray click mapping. The fixture tests run the state over a real channel and
 * data folder. A poll passes the message through the inner MessageMonitor and then updates the
 * detail fields, the current tab, the new-message rows and the picked day's history. Start must
 * precede polling. PickDay rereads a day's log each time, and the last column-click order is kept
 * and applied to later days and to rows added live.
 */
#include "monitor/monitor_window_state.h"

#include "channel/message_channel.h"
#include "tests/support/local_time.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnbrook {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;

using testing::At;

// Concatenated FormatLogRecord output gives day-log text in the form ParseDayLog reads back.
std::string Log(const std::vector<LogRow>& rows) {
    std::string text;
    for (const auto& row : rows) text += FormatLogRecord(row);
    return text;
}

// TabControls are in the order new-message list, days list, history list, options panel. The
// History tab is the only one that shows two controls.
TEST(TabTableTest, EachTabShowsItsControlsAndHidesTheOthers) {
    struct Case {
        MonitorTab tab;
        std::string text;
        TabControls shown;
    };
    const std::vector<Case> cases = {
        {MonitorTab::NewMessages, "New messages", {true, false, false, false}},
        {MonitorTab::History, "History", {false, true, true, false}},
        {MonitorTab::Options, "Options", {false, false, false, true}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TabText(c.tab), c.text);
        EXPECT_EQ(ControlsOfTab(c.tab), c.shown) << c.text;
    }
}

// OneLine turns each CRLF, lone CR or lone LF into a single space. WithLineFeeds turns each into
// one LF. Worked: "a\r\n\r\nb\r" gives "a  b " (two spaces, then a trailing space) and "a\n\nb\n".
TEST(MonitorTextTest, ListRowsKeepToOneLineAndTextBoxesGetLineFeeds) {
    struct Case {
        std::string message;
        std::string oneLine;
        std::string lineFeeds;
    };
    const std::vector<Case> cases = {
        {"plain", "plain", "plain"},
        {"a\r\nb", "a b", "a\nb"},
        {"a\nb\rc", "a b c", "a\nb\nc"},
        {"a\r\n\r\nb\r", "a  b ", "a\n\nb\n"},
        {"\xE4\xBD\xA0\r\n\xE5\xA5\xBD", "\xE4\xBD\xA0 \xE5\xA5\xBD", "\xE4\xBD\xA0\n\xE5\xA5\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OneLine(c.message), c.oneLine) << c.message;
        EXPECT_EQ(WithLineFeeds(c.message), c.lineFeeds) << c.message;
    }
}

// BalloonOf cuts the title to 63 characters and the text to kBalloonTextLength characters. The
// long name makes the cut fall inside the name, so the colon and message never appear, and no
// "..." is added.
TEST(MonitorTextTest, BalloonsCutTitleAndTextByCharacters) {
    const std::string han = "\xE6\x96\x87";  // one character, three bytes
    std::string longName;
    for (int i = 0; i < 300; ++i) longName += han;
    MonitorNotice notice;
    notice.title = std::string(70, 't');
    notice.text = NoticeText(longName, "Hi");
    const Balloon balloon = BalloonOf(notice);
    EXPECT_EQ(balloon.title, std::string(63, 't'));
    const std::string prefix = "New message from ";
    std::string expected = prefix;
    // The prefix is all ASCII, so its byte size equals its character count. The loop fills the
    // rest up to the limit with three-byte characters.
    for (std::size_t i = prefix.size(); i < kBalloonTextLength; ++i) expected += han;
    EXPECT_EQ(balloon.text, expected);

    notice.title = "Gullwatch";
    notice.text = NoticeText("Ann", "Hi");
    EXPECT_EQ(BalloonOf(notice), (Balloon{"Gullwatch", "New message from Ann:\r\nHi"}));
    // An empty input or a zero limit both yield an empty string.
    EXPECT_EQ(CutCharacters("", 3), "");
    EXPECT_EQ(CutCharacters("abc", 0), "");
}

// The left click only toggles visibility. The command numbers are fixed values, checked again
// through the tray menu's action data in the widget tests.
TEST(MonitorTextTest, TrayLeftClickTogglesTheWindow) {
    EXPECT_EQ(TrayLeftClick(true), TrayAction::Hide);
    EXPECT_EQ(TrayLeftClick(false), TrayAction::Show);
    EXPECT_EQ(static_cast<int>(MonitorMenuCommand::Show), 1);
    EXPECT_EQ(static_cast<int>(MonitorMenuCommand::Exit), 6);
}

// Each test gets its own runtime folder for the channel and Message folder for logs and settings.
class MonitorWindowStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        runtime_ = temp_.MakeFolder("runtime") + "/";
        folder_ = temp_.MakeFolder("Message") + "/";
    }

    void Send(const std::string& name, const std::string& message) {
        ClassFileMap writer(runtime_);
        ASSERT_TRUE(writer.Create(kChannelName));
        ASSERT_TRUE(HandOverMessage(writer, {name, message}, 1s));
    }

    TempFolder temp_;
    std::string runtime_;
    std::string folder_;
};

TEST_F(MonitorWindowStateTest, AMessageIsShownBelowAndBringsTheNewMessagesTab) {
    MonitorWindowState state(folder_, runtime_);
    state.Start();
    // Before any message the detail is default-constructed, and its time reads "00:00:00" rather
    // than being empty.
    EXPECT_EQ(state.Detail(), MessageDetail{});
    EXPECT_EQ(state.Detail().time, "00:00:00");
    state.SelectTab(MonitorTab::Options);
    EXPECT_FALSE(state.Poll(At(2006, 12, 31, 9, 0, 0)));
    // An empty poll leaves the chosen tab alone.
    EXPECT_EQ(state.Tab(), MonitorTab::Options) << "no message, no change";

    // With both boxes cleared the message is still listed, logged and shown.
    state.SetShowBalloon(false);
    state.SetPlaySound(false);
    Send("Ann", "line one\r\nline two");
    const auto notice = state.Poll(At(2006, 12, 31, 9, 30, 5));
    ASSERT_TRUE(notice);
    EXPECT_FALSE(notice->showBalloon);
    EXPECT_FALSE(notice->playSound);
    // Any taken message switches the state to the new-messages tab.
    EXPECT_EQ(state.Tab(), MonitorTab::NewMessages);
    // The detail keeps the raw CRLF text. Conversion to one line or LFs happens only where it is
    // shown.
    EXPECT_EQ(state.Detail(), (MessageDetail{"09:30:05", "Ann", "line one\r\nline two"}));
    EXPECT_EQ(state.NewRows().size(), 1u);
    // Monitor() exposes the inner MessageMonitor, whose day log already holds the row.
    EXPECT_EQ(state.Monitor().ReadDay("2006-12-31").size(), 1u);

    // Turned on again, the next message rings and shows a balloon.
    state.SetShowBalloon(true);
    state.SetPlaySound(true);
    Send("Bo", "again");
    const auto next = state.Poll(At(2006, 12, 31, 9, 31, 0));
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->showBalloon);
    EXPECT_TRUE(next->playSound);
}

TEST_F(MonitorWindowStateTest, RowClicksShowTheirMessageBelowTheLists) {
    temp_.Write("Message/Data/20061230.log", Log({{"08:00:00", "Cy", "old one"}}));
    MonitorWindowState state(folder_, runtime_);
    state.Start();
    Send("Ann", "first");
    ASSERT_TRUE(state.Poll(At(2006, 12, 31, 10, 0, 0)));
    Send("Bo", "second");
    ASSERT_TRUE(state.Poll(At(2006, 12, 31, 10, 5, 0)));

    // Row indexes run from the oldest message taken.
    state.ClickNewRow(0);
    EXPECT_EQ(state.Detail(), (MessageDetail{"10:00:00", "Ann", "first"}));
    // Index 2 is past the two rows, so the click is ignored and the detail keeps the earlier row.
    state.ClickNewRow(2);
    EXPECT_EQ(state.Detail().name, "Ann") << "past the list: nothing changes";

    state.ClickHistoryRow(0);
    // Without a picked day the history is empty, so any row index is ignored.
    EXPECT_EQ(state.Detail().name, "Ann") << "no day picked, no rows";
    state.PickDay(0);
    state.ClickHistoryRow(0);
    EXPECT_EQ(state.Detail(), (MessageDetail{"08:00:00", "Cy", "old one"}));
}

// The seeded 29th has one good record and one broken one, and the broken one is skipped. An
// out-of-range pick changes neither the picked index nor the rows.
TEST_F(MonitorWindowStateTest, PickingADayReadsItsLogAfreshEachTime) {
    temp_.Write("Message/Data/20061231.log", Log({{"09:00:00", "Ann", "morning"}}));
    temp_.Write("Message/Data/20061229.log",
                Log({{"10:00:00", "Bo", "a\r\nb"}}) + "broken record" + std::string(LogRecordEnd));
    MonitorWindowState state(folder_, runtime_);
    state.Start();
    ASSERT_EQ(state.Days(), (std::vector<std::string>{"2006-12-29", "2006-12-31"}));

    state.PickDay(0);
    EXPECT_EQ(state.HistoryRows(), (std::vector<LogRow>{{"10:00:00", "Bo", "a\r\nb"}}));
    state.PickDay(5);
    EXPECT_EQ(state.PickedDay(), 0u) << "past the list: nothing changes";
    EXPECT_EQ(state.HistoryRows().size(), 1u);

    // Today's messages taken while running are in the day read back.
    Send("Cy", "noon");
    ASSERT_TRUE(state.Poll(At(2006, 12, 31, 12, 0, 0)));
    // Picking the day again reads its file from disk, which now includes the row the poll
    // appended.
    state.PickDay(1);
    EXPECT_EQ(state.HistoryRows(),
              (std::vector<LogRow>{{"09:00:00", "Ann", "morning"}, {"12:00:00", "Cy", "noon"}}));
}

// Until a column is clicked, Sort() is empty and rows stay in file order. The last order is
// reapplied to each day picked later.
TEST_F(MonitorWindowStateTest, ColumnClicksFlipTheOrderAndLastForTheNextDay) {
    temp_.Write("Message/Data/20061230.log",
                Log({{"09:00:00", "bo", "x"}, {"11:00:00", "Ann", "y"}, {"10:00:00", "cy", "z"}}));
    temp_.Write("Message/Data/20061231.log",
                Log({{"07:00:00", "Di", "1"}, {"08:00:00", "Ed", "2"}}));
    MonitorWindowState state(folder_, runtime_);
    state.Start();
    const auto times = [&] {
        std::vector<std::string> result;
        for (const auto& row : state.HistoryRows()) result.push_back(row.time);
        return result;
    };
    state.PickDay(0);
    EXPECT_FALSE(state.Sort());
    EXPECT_EQ(times(), (std::vector<std::string>{"09:00:00", "11:00:00", "10:00:00"}))
        << "file order until a column is clicked";

    state.ClickHistoryColumn(HistorySort::Column::Time);
    EXPECT_EQ(times(), (std::vector<std::string>{"11:00:00", "10:00:00", "09:00:00"}))
        << "the first click sorts newest first";
    state.ClickHistoryColumn(HistorySort::Column::Time);
    EXPECT_EQ(times(), (std::vector<std::string>{"09:00:00", "10:00:00", "11:00:00"}));
    // Another column flips the order too: now descending by name.
    state.ClickHistoryColumn(HistorySort::Column::Name);
    // Name descending without regard to case gives cy (10), bo (09), Ann (11).
    EXPECT_EQ(times(), (std::vector<std::string>{"10:00:00", "09:00:00", "11:00:00"}));
    ASSERT_TRUE(state.Sort());
    EXPECT_FALSE(state.Sort()->ascending());

    state.PickDay(1);
    // The next day, sorted by name descending, gives Ed (08) before Di (07).
    EXPECT_EQ(times(), (std::vector<std::string>{"08:00:00", "07:00:00"}))
        << "the next day comes sorted the same way";
}

}  // namespace
}  // namespace tarnbrook

namespace tarnbrook {
namespace {

// Reuses the state fixture's folders and Send helper.
class LiveHistoryTest : public MonitorWindowStateTest {};

// A message for a day with no log adds that day to Days in date order. A message for the picked
// day is merged into HistoryRows in the last sort order, without a reread.
TEST_F(LiveHistoryTest, TodaysMessagesJoinThePickedDayAndANewDayJoinsTheList) {
    temp_.Write("Message/Data/20061230.log", Log({{"09:00:00", "Bo", "older"}}));
    temp_.Write("Message/Data/20070102.log", Log({{"08:00:00", "Di", "later"}}));
    MonitorWindowState state(folder_, runtime_);
    state.Start();
    state.PickDay(1);                                     // 2007-01-02
    // The first click on Time sorts newest first.
    state.ClickHistoryColumn(HistorySort::Column::Time);  // descending

    // The first message of a day that had no log yet: the day is listed in
    // date order, and the day picked stays picked where it moved to.
    Send("Ann", "new year's eve");
    const auto notice = state.Poll(At(2006, 12, 31, 23, 0, 0));
    ASSERT_TRUE(notice);
    // The notice carries its day in dashed form, which is how the state knows which day to list or
    // merge into.
    EXPECT_EQ(notice->day, "2006-12-31");
    EXPECT_EQ(state.Days(), (std::vector<std::string>{"2006-12-30", "2006-12-31", "2007-01-02"}));
    // The new day sorts before the picked one, so the picked index moves from 1 to 2 and still
    // names the same day.
    EXPECT_EQ(state.PickedDay(), 2u);
    EXPECT_EQ(state.HistoryRows(), (std::vector<LogRow>{{"08:00:00", "Di", "later"}}))
        << "another day's message is not this day's";

    // Messages of the day picked show at once, in the order last asked.
    Send("Cy", "nine");
    ASSERT_TRUE(state.Poll(At(2007, 1, 2, 9, 0, 0)));
    Send("Ed", "seven");
    // The rows arrive at 9:00 and then 7:00, but the list shows them in descending time around the
    // seeded 8:00 row.
    ASSERT_TRUE(state.Poll(At(2007, 1, 2, 7, 0, 0)));
    EXPECT_EQ(state.Days().size(), 3u) << "a day is listed once";
    const std::vector<LogRow> shown = state.HistoryRows();
    EXPECT_EQ(shown, (std::vector<LogRow>{{"09:00:00", "Cy", "nine"},
                                          {"08:00:00", "Di", "later"},
                                          {"07:00:00", "Ed", "seven"}}));
    // What the list holds is what the log gives when read again.
    state.PickDay(2);
    // Rereading the log and re-sorting gives the same rows as the live merge.
    EXPECT_EQ(state.HistoryRows(), shown);
}

// A message that was taken but not logged adds no day, since no log file exists for it.
TEST_F(LiveHistoryTest, AMessageThatCouldNotBeLoggedListsNoDay) {
    temp_.Write("Message/Data", "a file where the folder should be");
    MonitorWindowState state(folder_, runtime_);
    state.Start();
    Send("Ann", "lost to the disk");
    const auto notice = state.Poll(At(2006, 12, 31, 10, 0, 0));
    ASSERT_TRUE(notice);
    EXPECT_FALSE(notice->problem.empty());
    EXPECT_TRUE(state.Days().empty());
}

}  // namespace
}  // namespace tarnbrook
