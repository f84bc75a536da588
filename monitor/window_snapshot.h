// A test seam: what Gullwatch's window shows, written as JSON to the file
// named by GULLWATCH_STATE_FILE after every change, so that whole-program
// tests can see the window without a screen reader. Not used otherwise.
#pragma once

#include <string>
#include <vector>

#include "monitor/monitor_files.h"

namespace tarnbrook {

inline constexpr char kStateFileVariable[] = "GULLWATCH_STATE_FILE";

struct WindowSnapshot {
    bool visible = false;
    std::string tab;                  // the text of the tab shown
    std::vector<LogRow> newMessages;  // the rows as the list shows them
    std::vector<std::string> days;    // the days of the history
    std::vector<LogRow> history;      // the rows of the day picked
    std::string time;                 // of the message shown below the lists
    std::string name;
    std::string message;
    bool showBalloon = false;
    bool playSound = false;
    int balloons = 0;  // notices shown since the start
    int sounds = 0;    // sounds played since the start
    std::string lastBalloonTitle;
    std::string lastBalloonText;
};

// The snapshot as a JSON object. Its keys name the controls as the owner's
// documentation does ("LVNew", "TextMsg", ...): the whole-program tests read
// them by those names.
std::string SnapshotJson(const WindowSnapshot& snapshot);

}  // namespace tarnbrook
