#include "monitor/monitor_window_state.h"

#include <utility>

namespace tarnbrook {
namespace {

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Line breaks (CR LF, CR or LF) replaced by `by`.
std::string ReplaceLineBreaks(std::string_view text, std::string_view by) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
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
}

std::optional<MonitorNotice> MonitorWindowState::Poll(const std::tm& now) {
    auto notice = monitor_.PollChannel(now);
    if (!notice) return notice;
    detail_ = {notice->row.time, notice->row.name, notice->row.message};
    tab_ = MonitorTab::NewMessages;
    return notice;
}

void MonitorWindowState::PickDay(std::size_t index) {
    if (index >= Days().size()) return;
    pickedDay_ = index;
    historyRows_ = monitor_.ReadDay(Days()[index]);
    if (sorted_) sort_.Apply(historyRows_);
}

void MonitorWindowState::ClickHistoryColumn(HistorySort::Column column) {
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
