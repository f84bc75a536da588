/*
 * Keeps gullwatch's state between the runner and the disk. Start prepares Data/, the settings, the
 * channel and the day list. Each PollChannel takes at most one message, appends it to the day log
 * and to the new-message list, and returns the notice to show. Unload saves the settings.
 * PollChannel does nothing before Start, and Unload does nothing before Start or a second time.
 */
#include "monitor/message_monitor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "channel/message_channel.h"
#include "platform/result.h"

namespace tarnbrook {
namespace {

// UTF-8 continuation bytes have the form 10xxxxxx, so skipping them counts characters, not bytes.
bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Data/ made when missing; the error when it is not a folder this program
// can write in.
Result<void> MakeDataFolder(const std::string& folder) {
    // An existing entry is accepted here; the stat below then rejects one that is not a folder,
    // such as a plain file named Data.
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return LastError("mkdir");
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return LastError("stat");
    if (!S_ISDIR(st.st_mode)) return SystemError{ENOTDIR, "mkdir"};
    // Creating day logs inside the folder needs both write and search rights.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return LastError("access");
    return {};
}

}  // namespace

std::string CutForNotice(std::string_view message) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < message.size(); ++i) {
        if (IsContinuationByte(message[i])) continue;
        // The cut is made at a lead byte, so it never splits a character: 25 ASCII characters give
        // the first 20 plus "...", while exactly 20 come back whole.
        if (characters == kNoticeMessageLength) return std::string(message.substr(0, i)) + "...";
        ++characters;
    }
    return std::string(message);
}

std::string NoticeText(std::string_view name, std::string_view message) {
    return "New message from " + std::string(name) + ":\r\n" + CutForNotice(message);
}

MessageMonitor::MessageMonitor(std::string monitorFolder, std::string channelFolder)
    : monitorFolder_(std::move(monitorFolder)),
      dataFolder_(monitorFolder_ + "Data/"),
      channel_(std::move(channelFolder)) {}

void MessageMonitor::Start() {
    // Each step goes on when the one before failed.
    if (const auto usable = MakeDataFolder(dataFolder_); !usable) {
        startProblem_ = "Cannot write to the Data folder " + dataFolder_ + " (" +
                        usable.Error().Text() + "): new messages are shown but not logged.";
    }
    settings_ = LoadSetting(SettingsPath());
    if (channel_.Create(kChannelName)) MarkChannelReady(channel_);
    days_ = ListDayLogs(dataFolder_);
    started_ = true;
}

std::optional<MonitorNotice> MessageMonitor::PollChannel(const std::tm& now) {
    if (!started_) return std::nullopt;
    const TakeResult taken = TakeMessage(channel_);
    if (taken.kind != TakeResult::Kind::Taken) {
        if (followUpsLeft_ > 0) --followUpsLeft_;
        return std::nullopt;
    }
    // 300 / 30 gives 10, so the next ten empty polls come every 30 ms; after that, PollInterval
    // returns to 300 ms.
    followUpsLeft_ = static_cast<int>(kPollInterval / kFollowUpInterval);

    MonitorNotice notice;
    notice.row = {FormatClock(now), taken.record.name, taken.record.message};
    notice.day = DayOfLogFileName(DayLogFileName(now));
    newMessages_.push_back(notice.row);
    // The message is taken all the same: it stays in the list, and the owner
    // is told that it is not logged rather than it being lost in silence.
    if (const auto logged = AppendToDayLogFile(dataFolder_, now, notice.row); !logged) {
        notice.problem = "The message from " + taken.record.name + " could not be written to " +
                         dataFolder_ + DayLogFileName(now) + " (" + logged.Error().Text() + ").";
    }
    notice.title = "Gullwatch";
    notice.text = NoticeText(taken.record.name, taken.record.message);
    notice.showBalloon = settings_.ShowBalloon;
    notice.playSound = settings_.PlaySound;
    return notice;
}

void MessageMonitor::Unload() {
    if (!started_ || unloaded_) return;
    unloaded_ = true;
    SaveSetting(SettingsPath(), settings_);
}

}  // namespace tarnbrook
