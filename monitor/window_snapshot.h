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
    std::string tab;                   // the text of the tab shown
    std::vector<LogRow> lvNew;         // the rows as the list shows them
    std::vector<std::string> listOld;  // the days
    std::vector<LogRow> lvOld;
    std::string labelTime;
    std::string textName;
    std::string textMsg;
    bool checkBalloon = false;
    bool checkSound = false;
    int balloons = 0;  // notices shown since the start
    int sounds = 0;    // sounds played since the start
    std::string lastBalloonTitle;
    std::string lastBalloonText;
};

// A JSON string: quotes, backslashes and control characters escaped, other
// UTF-8 bytes kept.
std::string JsonString(std::string_view text);
std::string SnapshotJson(const WindowSnapshot& snapshot);

}  // namespace tarnbrook
