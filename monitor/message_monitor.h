// Gullwatch's logic apart from any window: the start, the intake of messages
// from the channel, the list of new messages, the list of days, reading a day
// and the settings. A window (or the windowless runner) shows what it holds
// and what each poll returns.
#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channel/class_file_map.h"
#include "monitor/monitor_files.h"

namespace tarnbrook {

// The intake looks at the channel every 300 ms. Right after a message it looks
// every 30 ms until 300 ms pass without one: the next visitor's message is
// usually waiting already, and each waits for the one before to be taken.
inline constexpr std::chrono::milliseconds kPollInterval{300};
inline constexpr std::chrono::milliseconds kFollowUpInterval{30};

// The longest message part of a notice, in characters; longer ones are cut
// and end with "...".
inline constexpr std::size_t kNoticeMessageLength = 20;

std::string CutForNotice(std::string_view message);
// "New message from NAME:" CR LF and the cut message.
std::string NoticeText(std::string_view name, std::string_view message);

// What the owner is told about one message taken.
struct MonitorNotice {
    LogRow row;
    std::string day;    // of its day log, as the list of days shows it
    std::string title;  // the balloon's title
    std::string text;   // the balloon's text
    bool showBalloon = false;
    bool playSound = false;
    // Why the message could not be kept in its day log; "" when it was.
    std::string problem;
};

class MessageMonitor {
  public:
    // monitorFolder: the program's own folder, ending in "/". channelFolder:
    // where the channel lives; empty for the runtime folder.
    explicit MessageMonitor(std::string monitorFolder, std::string channelFolder = {});

    // The start after the single-instance check: Data/ made, settings loaded,
    // the channel opened and marked "Ready", the days listed. A Data/ that
    // cannot be written is noted in StartProblem(); the start goes on.
    void Start();
    // One tick of the 300 ms timer; now is the local time of intake.
    std::optional<MonitorNotice> PollChannel(const std::tm& now);
    // When the next PollChannel is due.
    std::chrono::milliseconds PollInterval() const {
        return followUpsLeft_ > 0 ? kFollowUpInterval : kPollInterval;
    }
    // The unload: message.cfg written. Runs once.
    void Unload();

    const std::string& MonitorFolder() const { return monitorFolder_; }
    const std::string& DataFolder() const { return dataFolder_; }
    // Why Data/ cannot take the day logs, found at the start; "" when it can.
    const std::string& StartProblem() const { return startProblem_; }
    std::string SettingsPath() const { return monitorFolder_ + "message.cfg"; }

    // The check boxes change these; they reach the disk at Unload.
    MonitorSettings& Settings() { return settings_; }
    const MonitorSettings& Settings() const { return settings_; }
    // The messages taken since the start, in the order of arrival.
    const std::vector<LogRow>& NewMessages() const { return newMessages_; }
    // The days whose logs existed at the start.
    const std::vector<std::string>& Days() const { return days_; }
    std::vector<LogRow> ReadDay(std::string_view day) const { return ReadDayLog(dataFolder_, day); }

  private:
    std::string monitorFolder_;
    std::string dataFolder_;
    ClassFileMap channel_;
    MonitorSettings settings_;
    std::vector<LogRow> newMessages_;
    std::vector<std::string> days_;
    std::string startProblem_;
    int followUpsLeft_ = 0;
    bool started_ = false;
    bool unloaded_ = false;
};

}  // namespace tarnbrook
