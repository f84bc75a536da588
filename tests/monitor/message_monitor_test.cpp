/*
 * Tests MessageMonitor against a real message channel in a per-test runtime folder. A fresh writer
 * hands each record over through HandOverMessage. PollChannel is then called with a fixed local
 * time, and the tests check the returned notice, the in-memory new-message list, the day log files
 * and that the channel text goes back to kReadyText. Start must come before polling: it makes the
 * data folder, reads the settings file and lists the days once. Settings changed in memory reach
 * message.cfg only at Unload. A separate test covers cutting messages for the notice text.
 */
#include "monitor/message_monitor.h"

#include "channel/message_channel.h"
#include "platform/atomic_file.h"
#include "tests/support/local_time.h"
#include "tests/support/result_printing.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tarnbrook {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;

using testing::At;

// CutForNotice counts UTF-8 characters, not bytes, and appends "..." only when more than twenty
// are left. Exactly twenty comes back unchanged. In the last case CR and LF count as one character
// each: "line one" (8) + CRLF (2) + "line two" (8) + CRLF (2) makes 20, so the cut falls right
// after the second line break.
TEST(NoticeTest, CutsMessagesLongerThanTwentyCharacters) {
    struct Case {
        std::string message;
        std::string cut;
    };
    const std::vector<Case> cases = {
        {"Hi", "Hi"},
        {std::string(20, 'a'), std::string(20, 'a')},
        {std::string(21, 'a'), std::string(20, 'a') + "..."},
        // Characters, not bytes: twenty-one Chinese characters.
        {[] {
             std::string text;
             // Each three-byte sequence is a single character, so 21 of them is 63 bytes. Cutting
             // at twenty bytes would split a character in the middle.
             for (int i = 0; i < 21; ++i) text += "\xE6\x96\x87";
             return text;
         }(),
         [] {
             std::string text;
             for (int i = 0; i < 20; ++i) text += "\xE6\x96\x87";
             return text + "...";
         }()},
        {"line one\r\nline two\r\nthree", "line one\r\nline two\r\n..."},
    };
    for (const auto& c : cases) EXPECT_EQ(CutForNotice(c.message), c.cut) << c.message;
    // The notice text is a fixed prefix, the sender, a colon and a CRLF, followed by the message.
    EXPECT_EQ(NoticeText("Ann", "Hi"), "New message from Ann:\r\nHi");
}

// Each test gets its own TempFolder, so the channel name only has to be unique within that runtime
// folder.
class MessageMonitorTest : public ::testing::Test {
  protected:
    void SetUp() override { runtime_ = temp_.MakeFolder("runtime") + "/"; }

    // Every call opens a new ClassFileMap over the same runtime folder, much as a separate sender
    // process would, and asserts that both the create and the hand-over succeeded.
    void Send(const MessageRecord& record) {
        ClassFileMap writer(runtime_);
        ASSERT_TRUE(writer.Create(kChannelName));
        ASSERT_TRUE(HandOverMessage(writer, record, 1s));
    }

    std::string ChannelText() {
        ClassFileMap reader(runtime_);
        // "unusable" marks a failed Create, so comparisons against kReadyText fail visibly instead
        // of reading an unmapped item.
        return reader.Create(kChannelName) ? reader.item() : "unusable";
    }

    TempFolder temp_;
    std::string runtime_;
};

TEST_F(MessageMonitorTest, TakesEachMessageIntoTheListAndTheDayLog) {
    MessageMonitor monitor(temp_.MakeFolder("Message") + "/", runtime_);
    monitor.Start();
    // Start has created the data folder and put the ready text into the channel, so writers can
    // hand messages over before the first poll.
    EXPECT_TRUE(std::filesystem::is_directory(monitor.DataFolder()));
    EXPECT_EQ(ChannelText(), kReadyText);
    // An idle channel yields an empty optional, not a notice.
    EXPECT_FALSE(monitor.PollChannel(At(2006, 12, 31, 10, 0, 0)));

    const std::string longMessage = "first line\r\nsecond line that runs on";
    Send({"Ann", longMessage});
    // The poll time, not the send time, stamps the row. The last second of the day is used so that
    // the next message, polled after midnight, goes to another day's file.
    const auto notice = monitor.PollChannel(At(2006, 12, 31, 23, 59, 59));
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->row, (LogRow{"23:59:59", "Ann", longMessage}));
    EXPECT_EQ(notice->title, "Gullwatch");
    // Worked cut: "first line" (10) + CRLF (2) + "second l" (8) reaches twenty characters, so the
    // rest becomes "...".
    EXPECT_EQ(notice->text, "New message from Ann:\r\nfirst line\r\nsecond l...");
    EXPECT_TRUE(notice->showBalloon);
    EXPECT_TRUE(notice->playSound);
    // After a take the channel is reset to the ready text, which frees it for the next writer.
    EXPECT_EQ(ChannelText(), kReadyText);
    // A second poll in the same second finds nothing, which shows the record was removed and not
    // just read.
    EXPECT_FALSE(monitor.PollChannel(At(2006, 12, 31, 23, 59, 59))) << "taken once";

    // After midnight the next day's file starts.
    Send({"\xE5\xBC\xA0\xE4\xB8\x89", "\xE4\xBD\xA0\xE5\xA5\xBD"});
    // The poll time falls on the next day, so this row is written to a new day file while the
    // first one stays in its own.
    ASSERT_TRUE(monitor.PollChannel(At(2007, 1, 1, 0, 0, 2)));
    const std::vector<LogRow> expected = {
        {"23:59:59", "Ann", longMessage},
        {"00:00:02", "\xE5\xBC\xA0\xE4\xB8\x89", "\xE4\xBD\xA0\xE5\xA5\xBD"}};
    // NewMessages keeps every message taken since Start in arrival order, across the day change.
    EXPECT_EQ(monitor.NewMessages(), expected);
    EXPECT_EQ(monitor.ReadDay("2006-12-31"), std::vector<LogRow>{expected[0]});
    EXPECT_EQ(monitor.ReadDay("2007-01-01"), std::vector<LogRow>{expected[1]});
    // The list of days was made at the start, when there were none.
    EXPECT_TRUE(monitor.Days().empty());
}

// After a taken message PollInterval switches to kFollowUpInterval. Each empty poll uses up one
// quick look, and after ten of them the usual kPollInterval returns.
TEST_F(MessageMonitorTest, LooksMoreOftenForAWhileAfterEachMessage) {
    MessageMonitor monitor(temp_.MakeFolder("Message") + "/", runtime_);
    monitor.Start();
    const std::tm now = At(2006, 12, 31, 10, 0, 0);
    EXPECT_EQ(monitor.PollInterval(), kPollInterval);
    monitor.PollChannel(now);
    // An empty poll before any message leaves the usual pace unchanged.
    EXPECT_EQ(monitor.PollInterval(), kPollInterval);

    Send({"Ann", "Hi"});
    // Taking a message is what starts the run of quick looks.
    ASSERT_TRUE(monitor.PollChannel(now));
    // 300 ms of quick looks without a message, then the usual pace.
    for (int look = 0; look < 10; ++look) {
        // The interval is read before each poll, so look 0 is the first quick look and look 9 is
        // the last.
        EXPECT_EQ(monitor.PollInterval(), kFollowUpInterval) << look;
        EXPECT_FALSE(monitor.PollChannel(now));
    }
    // The tenth empty poll ends the run.
    EXPECT_EQ(monitor.PollInterval(), kPollInterval);
    // Ties the two constants together, so the quick run covers exactly one usual interval.
    EXPECT_EQ(kFollowUpInterval * 10, kPollInterval);
}

TEST_F(MessageMonitorTest, AStrayTextIsDiscardedAndTheChannelFreed) {
    MessageMonitor monitor(temp_.MakeFolder("Message") + "/", runtime_);
    monitor.Start();
    {
        ClassFileMap writer(runtime_);
        ASSERT_TRUE(writer.Create(kChannelName));
        // Writes raw text straight into the item, bypassing HandOverMessage, so the text carries
        // no record separator.
        ASSERT_TRUE(writer.item("no separator here"));
    }
    // Text that does not parse as a record gives no notice, but the channel is still reset so
    // writers are not left blocked.
    EXPECT_FALSE(monitor.PollChannel(At(2006, 12, 31, 10, 0, 0)));
    EXPECT_EQ(ChannelText(), kReadyText);
    EXPECT_TRUE(monitor.NewMessages().empty());
    // Nothing is logged either: no day file is created for the poll's day.
    EXPECT_FALSE(std::filesystem::exists(monitor.DataFolder() + "20061231.log"));
}

TEST_F(MessageMonitorTest, AMessageLeftBeforeTheStartIsTaken) {
    // The record is handed over before the monitor exists. Start keeps it rather than overwriting
    // it with the ready text, so the first poll takes it.
    Send({"Ann", "waiting"});
    MessageMonitor monitor(temp_.MakeFolder("Message") + "/", runtime_);
    monitor.Start();
    const auto notice = monitor.PollChannel(At(2006, 12, 31, 10, 0, 0));
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->row.message, "waiting");
}

TEST_F(MessageMonitorTest, SettingsLiveFromStartToUnload) {
    const std::string folder = temp_.MakeFolder("Message") + "/";
    // The two day logs are written newest first, and Days still returns them in ascending order
    // and in dashed form.
    temp_.Write("Message/Data/20061230.log", "");
    temp_.Write("Message/Data/20061229.log", "");
    // "0" and "False" both read as false.
    temp_.Write("Message/message.cfg", "ShowBalloon=0\r\nPlaySound=False\r\n");
    MessageMonitor monitor(folder, runtime_);
    monitor.Start();
    EXPECT_EQ(monitor.Settings(), (MonitorSettings{false, false}));
    EXPECT_EQ(monitor.Days(), (std::vector<std::string>{"2006-12-29", "2006-12-30"}));

    // With both off a message is still listed and logged.
    Send({"Ann", "Hi"});
    const auto notice = monitor.PollChannel(At(2006, 12, 31, 10, 0, 0));
    ASSERT_TRUE(notice);
    EXPECT_FALSE(notice->showBalloon);
    EXPECT_FALSE(notice->playSound);
    // The row is logged even though both notices are off.
    EXPECT_EQ(monitor.ReadDay("2006-12-31").size(), 1u);

    // Settings() returns a writable reference, so a change takes effect in memory at once.
    monitor.Settings().PlaySound = true;
    // The file still holds the text written before Start.
    EXPECT_EQ(ReadFile(monitor.SettingsPath()), "ShowBalloon=0\r\nPlaySound=False\r\n")
        << "reaches the disk only at the unload";
    monitor.Unload();
    // Unload writes both flags as True/False words, however they were spelled when read, so the
    // "0" read at Start comes back as "False".
    EXPECT_EQ(ReadFile(monitor.SettingsPath()), "ShowBalloon=False\r\nPlaySound=True\r\n");
}

// Two failure levels are covered. A data path that is a file gives a start problem and a problem
// on every message. A usable folder with one unopenable day file affects only that day.
TEST_F(MessageMonitorTest, WhatCannotBeLoggedIsToldAndTheMessageStillTaken) {
    // A file where the Data folder should be: nothing can be logged.
    temp_.Write("Blocked/Data", "not a folder");
    MessageMonitor blocked(temp_.PathOf("Blocked/"), runtime_);
    blocked.Start();
    // StartProblem names the data folder path so the user can see which place is blocked.
    EXPECT_NE(blocked.StartProblem().find(blocked.DataFolder()), std::string::npos)
        << blocked.StartProblem();
    Send({"Ann", "Hi"});
    auto notice = blocked.PollChannel(At(2006, 12, 31, 10, 0, 0));
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->row.message, "Hi");
    // The per-message problem names both the sender and the log file that could not be written.
    EXPECT_NE(notice->problem.find("Ann"), std::string::npos) << notice->problem;
    EXPECT_NE(notice->problem.find(blocked.DataFolder() + "20061231.log"), std::string::npos)
        << notice->problem;
    EXPECT_EQ(ChannelText(), kReadyText) << "taken, not left to be taken again";
    // The message is taken despite the logging failure, so a later poll does not report it a
    // second time.
    EXPECT_FALSE(blocked.PollChannel(At(2006, 12, 31, 10, 0, 1)));

    // A usable folder whose day log cannot be opened: only that message is told.
    const std::string folder = temp_.MakeFolder("Message") + "/";
    // A folder that has the day log's name makes opening that one file fail while the data folder
    // stays usable.
    temp_.MakeFolder("Message/Data/20061231.log");
    MessageMonitor monitor(folder, runtime_);
    monitor.Start();
    // An empty string means Start found nothing wrong.
    EXPECT_EQ(monitor.StartProblem(), "");
    Send({"Bo", "first"});
    notice = monitor.PollChannel(At(2006, 12, 31, 10, 0, 0));
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->problem.find(monitor.DataFolder() + "20061231.log"), std::string::npos);
    Send({"Bo", "next day"});
    notice = monitor.PollChannel(At(2007, 1, 1, 10, 0, 0));
    ASSERT_TRUE(notice);
    // The next day's file opens normally, so that message carries no problem and is logged.
    EXPECT_EQ(notice->problem, "");
    EXPECT_EQ(monitor.ReadDay("2007-01-01").size(), 1u);
}

// Start does not create message.cfg. The first Unload writes the defaults, both on.
TEST_F(MessageMonitorTest, WithoutAConfigFileTheFirstUnloadWritesBothOn) {
    MessageMonitor monitor(temp_.MakeFolder("Message") + "/", runtime_);
    monitor.Start();
    EXPECT_FALSE(std::filesystem::exists(monitor.SettingsPath()));
    monitor.Unload();
    EXPECT_EQ(ReadFile(monitor.SettingsPath()), "ShowBalloon=True\r\nPlaySound=True\r\n");
}

}  // namespace
}  // namespace tarnbrook
