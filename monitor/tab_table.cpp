/*
 * Maps each monitor tab to its label and to the set of controls it shows; both functions are pure
 * lookups over the same three-valued enum.
 */
#include "monitor/tab_table.h"

namespace tarnbrook {

std::string_view TabText(MonitorTab tab) {
    switch (tab) {
        case MonitorTab::History:
            return "History";
        case MonitorTab::Options:
            return "Options";
        case MonitorTab::NewMessages:
            break;
    }
    // NewMessages falls through to here, so any value outside the three named ones also gets this
    // label.
    return "New messages";
}

TabControls ControlsOfTab(MonitorTab tab) {
    // Starts with every control false, so each case turns on only its own controls and the rest
    // stay hidden; an unnamed value shows nothing.
    TabControls shown;
    switch (tab) {
        case MonitorTab::NewMessages:
            shown.newMessagesList = true;
            break;
        case MonitorTab::History:
            shown.daysList = true;
            shown.historyList = true;
            break;
        case MonitorTab::Options:
            shown.optionsPanel = true;
            break;
    }
    return shown;
}

}  // namespace tarnbrook
