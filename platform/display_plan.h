// Whether a program can open a window, decided before Qt starts: Qt ends the
// whole process when its platform cannot connect to the display. Gullwatch
// then runs windowless (a monitor that aborts leaves the visitors' messages
// waiting in the channel); the tarnbrook window says what to run instead.
#pragma once

#include <string>
#include <string_view>

namespace tarnbrook {

// What the environment names and what a connection attempt found. "Usable"
// means the display answered and Qt has the platform plug-in to talk to it.
struct DisplayFacts {
    std::string x11Name;      // DISPLAY
    std::string waylandName;  // WAYLAND_DISPLAY
    std::string qtPlatform;   // QT_QPA_PLATFORM, as Qt reads it ("a;b" tries a, then b)
    bool x11Usable = false;
    bool waylandUsable = false;
};

struct DisplayPlan {
    bool window = false;
    // The QT_QPA_PLATFORM to set before Qt starts; empty: leave Qt's choice.
    std::string qtPlatform;
    // Why there is no window although a display was named ("cannot open the
    // display (DISPLAY=:9)"); empty otherwise.
    std::string problem;
};

// No display named: no window, and nothing to say. With QT_QPA_PLATFORM set, a window when one of
// its platforms can work (those that need no display server always can). Otherwise the display that
// answered is the one Qt is told to use; when both answered Qt chooses.
DisplayPlan PlanDisplay(const DisplayFacts& facts);

}  // namespace tarnbrook
