// The state behind Gullwatch's window, apart from any window toolkit: the tab
// shown, the list of new messages, the day picked and its sorted rows, the
// message shown below the lists and the two check boxes. The window shows
// what this holds and forwards the owner's clicks and the timer's ticks.
#pragma once

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/message_monitor.h"
#include "monitor/monitor_files.h"
#include "monitor/tab_table.h"

namespace tarnbrook {

// The fields below the lists: LabelTime, TextName and TextMsg.
struct MessageDetail {
    std::string time = "00:00:00";
    std::string name;
    std::string message;

    bool operator==(const MessageDetail&) const = default;
};

// The tray menu's commands, numbered as the menu returns them.
enum class MonitorMenuCommand { Show = 1, Exit = 6 };

// A left click on the tray icon hides a visible window and brings back a
// hidden one.
enum class TrayAction { Hide, Show };
TrayAction TrayLeftClick(bool windowVisible);

// A balloon notice: at most 63 characters of title and 255 of text.
inline constexpr std::size_t kBalloonTitleLength = 63;
inline constexpr std::size_t kBalloonTextLength = 255;
struct Balloon {
    std::string title;
    std::string text;

    bool operator==(const Balloon&) const = default;
};
Balloon BalloonOf(const MonitorNotice& notice);

// The first `characters` characters of a UTF-8 text (all of it when shorter).
std::string CutCharacters(std::string_view text, std::size_t characters);
// A message on one line of a list: each line break (CR LF, CR or LF) becomes
// one blank, so that every message keeps to one row.
std::string OneLine(std::string_view message);
// A message for a text box: CR LF and lone CR become LF.
std::string WithLineFeeds(std::string_view message);

class MonitorWindowState {
  public:
    // monitorFolder: the program's own folder, ending in "/"; channelFolder:
    // where the channel lives, empty for the runtime folder.
    explicit MonitorWindowState(std::string monitorFolder, std::string channelFolder = {});

    // The start: Data/ made, settings loaded, channel opened, days listed;
    // the tab "New messages" shown.
    void Start();
    // One tick of the intake timer. A message taken is shown below the lists
    // and brings the tab "New messages" to the front; when its day is the one
    // picked, the history holds it too, in the order the last click asked.
    std::optional<MonitorNotice> Poll(const std::tm& now);
    std::chrono::milliseconds PollInterval() const { return monitor_.PollInterval(); }
    // message.cfg written; once.
    void Unload() { monitor_.Unload(); }

    MonitorTab Tab() const { return tab_; }
    TabControls Controls() const { return ControlsOfTab(tab_); }
    void SelectTab(MonitorTab tab) { tab_ = tab; }

    const std::vector<LogRow>& NewRows() const { return monitor_.NewMessages(); }
    // The days whose logs existed at the start and each day logged since,
    // oldest first: the first message of a day lists it at once.
    const std::vector<std::string>& Days() const { return days_; }

    // A click on the list of days: that day's log read into the history,
    // sorted as the last column click asked. Nothing for an index past the list.
    void PickDay(std::size_t index);
    std::optional<std::size_t> PickedDay() const { return pickedDay_; }
    const std::vector<LogRow>& HistoryRows() const { return historyRows_; }

    // A click on a column header of the history.
    void ClickHistoryColumn(HistorySort::Column column);
    // Nothing until a column was clicked: the rows keep their file order.
    std::optional<HistorySort> Sort() const {
        return sorted_ ? std::optional(sort_) : std::nullopt;
    }

    // A click on a row of either list shows it below; an index past the list
    // changes nothing.
    void ClickNewRow(std::size_t index);
    void ClickHistoryRow(std::size_t index);
    const MessageDetail& Detail() const { return detail_; }

    // The check boxes; they take effect at the next message.
    const MonitorSettings& Settings() const { return monitor_.Settings(); }
    void SetShowBalloon(bool on) { monitor_.Settings().ShowBalloon = on; }
    void SetPlaySound(bool on) { monitor_.Settings().PlaySound = on; }

    const MessageMonitor& Monitor() const { return monitor_; }

  private:
    void ShowRow(const std::vector<LogRow>& rows, std::size_t index);

    MessageMonitor monitor_;
    std::vector<std::string> days_;
    MonitorTab tab_ = MonitorTab::NewMessages;
    std::vector<LogRow> historyRows_;
    std::optional<std::size_t> pickedDay_;
    HistorySort sort_;
    bool sorted_ = false;
    MessageDetail detail_;
};

}  // namespace tarnbrook
