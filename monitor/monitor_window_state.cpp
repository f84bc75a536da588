/*
 * Gives toolkit-free helpers for the tray decision, balloon lengths and line breaks, and
 * MonitorWindowState's methods, which keep the list of days, the picked day, its history rows and
 * the sort next to the MessageMonitor. Poll is the one path that extends the days and history as
 * new messages come in; PickDay re-reads a day's log and a column click re-sorts the rows held.
 */
#include "monitor/monitor_window_state.h"

#include <algorithm>
#include <utility>

namespace tarnbrook {
namespace {

// Continuation bytes have the bit pattern 10xxxxxx; counting only the other bytes counts
// characters.
bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Line breaks (CR LF, CR or LF) replaced by `by`.
std::string ReplaceLineBreaks(std::string_view text, std::string_view by) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            // CR LF counts as one break: "a\r\nb" with " " gives "a b".
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            result += by;
        } else if (text[i] == '\n') {
            result += by;
        } else {
            result += text[i];
        }
    }
    return result;
}

}  // namespace

TrayAction TrayLeftClick(bool windowVisible) {
    return windowVisible ? TrayAction::Hide : TrayAction::Show;
}

// Example: "héllo" cut to 2 counts 'h' and the lead byte of 'é', skips its continuation byte and
// stops at 'l', giving "hé" (3 bytes); a cut never splits a character.
std::string CutCharacters(std::string_view text, std::size_t characters) {
    std::size_t counted = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsContinuationByte(text[i])) continue;
        if (counted == characters) return std::string(text.substr(0, i));
        ++counted;
    }
    return std::string(text);
}

Balloon BalloonOf(const MonitorNotice& notice) {
    return {CutCharacters(notice.title, kBalloonTitleLength),
            CutCharacters(notice.text, kBalloonTextLength)};
}

std::string OneLine(std::string_view message) {
    return ReplaceLineBreaks(message, " ");
}

std::string WithLineFeeds(std::string_view message) {
    return ReplaceLineBreaks(message, "\n");
}

MonitorWindowState::MonitorWindowState(std::string monitorFolder, std::string channelFolder)
    : monitor_(std::move(monitorFolder), std::move(channelFolder)) {}

void MonitorWindowState::Start() {
    tab_ = MonitorTab::NewMessages;
    monitor_.Start();
    days_ = monitor_.Days();
}

std::optional<MonitorNotice> MonitorWindowState::Poll(const std::tm& now) {
    // The picked day is remembered by name, because a new day may shift its index.
    const std::optional<std::string> picked =
        pickedDay_ ? std::optional(Days()[*pickedDay_]) : std::nullopt;
    auto notice = monitor_.PollChannel(now);
    if (!notice) return notice;
    // days_ stays sorted: lower_bound finds where the day goes, and it is inserted only when the
    // message was logged and the day is missing. Example: ["a", "c"] with "c" picked and a message
    // for "b" gives ["a", "b", "c"], and pickedDay_ becomes 2.
    if (const auto place = std::lower_bound(days_.begin(), days_.end(), notice->day);
        notice->problem.empty() && (place == days_.end() || *place != notice->day)) {
        days_.insert(place, notice->day);
    }
    if (picked) {
        // A new day may have joined the list before the one picked.
        pickedDay_ = static_cast<std::size_t>(std::find(Days().begin(), Days().end(), *picked) -
                                              Days().begin());
        if (*picked == notice->day && notice->problem.empty()) {
            historyRows_.push_back(notice->row);
            if (sorted_) sort_.Apply(historyRows_);
        }
    }
    detail_ = {notice->row.time, notice->row.name, notice->row.message};
    tab_ = MonitorTab::NewMessages;
    return notice;
}

void MonitorWindowState::PickDay(std::size_t index) {
    if (index >= Days().size()) return;
    pickedDay_ = index;
    // Re-reads the log each time, so picking today again also shows the messages logged since.
    historyRows_ = monitor_.ReadDay(Days()[index]);
    if (sorted_) sort_.Apply(historyRows_);
}

void MonitorWindowState::ClickHistoryColumn(HistorySort::Column column) {
    // sort_.Click chooses the column and direction; sorted_ makes every later read and append sort
    // as well.
    sort_.Click(column);
    sorted_ = true;
    sort_.Apply(historyRows_);
}

void MonitorWindowState::ClickNewRow(std::size_t index) {
    ShowRow(NewRows(), index);
}

void MonitorWindowState::ClickHistoryRow(std::size_t index) {
    ShowRow(historyRows_, index);
}

void MonitorWindowState::ShowRow(const std::vector<LogRow>& rows, std::size_t index) {
    if (index >= rows.size()) return;
    detail_ = {rows[index].time, rows[index].name, rows[index].message};
}

}  // namespace tarnbrook
