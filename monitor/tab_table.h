// The monitor window's tab strip: its three tabs and which of the lists and
// the options panel each tab shows.
#pragma once

#include <array>
#include <string_view>

namespace tarnbrook {

enum class MonitorTab { NewMessages, History, Options };

inline constexpr std::array<MonitorTab, 3> kMonitorTabs = {
    MonitorTab::NewMessages, MonitorTab::History, MonitorTab::Options};

// The controls a tab can show; the others of the tab strip are hidden.
struct TabControls {
    bool newMessagesList = false;  // LVNew
    bool daysList = false;         // ListOld
    bool historyList = false;      // LVOld
    bool optionsPanel = false;     // PicOption

    bool operator==(const TabControls&) const = default;
};

std::string_view TabText(MonitorTab tab);
TabControls ControlsOfTab(MonitorTab tab);

}  // namespace tarnbrook
