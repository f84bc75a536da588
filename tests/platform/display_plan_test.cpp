/*
 * Checks the decision to open a window and which Qt platform to request. The inputs are the named
 * displays, the QT_QPA_PLATFORM setting, and whether the X and Wayland servers answer. A plan that
 * opens no window carries a problem text containing "cannot open" and naming the settings
 * involved.
 */
#include "platform/display_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnbrook {
namespace {

TEST(DisplayPlanTest, OpensAWindowOnlyOnADisplayThatAnswers) {
    struct Case {
        const char* what;
        DisplayFacts facts;
        bool window;
        std::string platform;
        std::string problem;  // a part of it; empty: none
    };
    // A platform is requested only when no platform was named and exactly one server answers. When
    // both answer, the platform stays empty and Qt chooses. A named platform is never overridden.
    // A ';'-separated list counts if any entry's server answers, and options after ':' are
    // ignored. "offscreen" opens a window with no server when a display is named, but with nothing
    // named there is no window and no problem text.
    const std::vector<Case> cases = {
        {"no display named", {}, false, "", ""},
        {"no display named, offscreen asked", {"", "", "offscreen"}, false, "", ""},
        {"X answers", {":0", "", "", true, false}, true, "xcb", ""},
        {"X does not answer", {":99", "", "", false, false}, false, "", "(DISPLAY=:99)"},
        {"Wayland answers", {"", "wayland-0", "", false, true}, true, "wayland", ""},
        {"both answer: Qt picks", {":0", "wayland-0", "", true, true}, true, "", ""},
        {"Wayland gone, X answers", {":0", "wayland-0", "", true, false}, true, "xcb", ""},
        {"X gone, Wayland answers", {":0", "wayland-0", "", false, true}, true, "wayland", ""},
        {"neither answers",
         {":0", "wayland-0", "", false, false},
         false,
         "",
         "(DISPLAY=:0, WAYLAND_DISPLAY=wayland-0)"},
        {"xcb asked, X answers", {":0", "", "xcb", true, false}, true, "", ""},
        {"xcb asked, X gone", {":0", "", "xcb", false, false}, false, "", "QT_QPA_PLATFORM=xcb"},
        {"xcb with options, X gone", {":0", "", "xcb:nograb", false, false}, false, "", "xcb"},
        {"wayland then xcb, X answers", {":0", "w", "wayland;xcb", true, false}, true, "", ""},
        {"wayland then xcb, none", {":0", "w", "wayland; xcb", false, false}, false, "", "xcb"},
        {"offscreen needs no server", {":99", "", "offscreen", false, false}, true, "", ""},
    };
    for (const auto& c : cases) {
        const DisplayPlan plan = PlanDisplay(c.facts);
        EXPECT_EQ(plan.window, c.window) << c.what;
        EXPECT_EQ(plan.qtPlatform, c.platform) << c.what;
        if (c.problem.empty()) {
            EXPECT_EQ(plan.problem, "") << c.what;
        } else {
            EXPECT_NE(plan.problem.find(c.problem), std::string::npos)
                << c.what << ": " << plan.problem;
            // Every problem text, whatever its cause, contains "cannot open".
            EXPECT_NE(plan.problem.find("cannot open"), std::string::npos) << c.what;
        }
    }
}

}  // namespace
}  // namespace tarnbrook
