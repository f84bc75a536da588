/*
 * Turns the probed display facts into a plan. No window is wanted when no display is named. A
 * QT_QPA_PLATFORM that is set is honoured when any of its ';'-separated entries can work.
 * Otherwise the one display that answered is set as Qt's platform. The problem text names the
 * environment variables, so the message shows what was tried.
 */
#include "platform/display_plan.h"

namespace tarnbrook {
namespace {

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// A platform's name may carry options after a colon ("xcb:nograb").
bool PlatformWorks(std::string_view entry, const DisplayFacts& facts) {
    const std::string_view name = entry.substr(0, entry.find(':'));
    if (name == "xcb") return facts.x11Usable;
    if (name.starts_with("wayland")) return facts.waylandUsable;
    // Any other non-empty name counts as working without a display test; an empty entry, as left
    // by ";;" or a trailing ';', does not.
    return !name.empty();
}

bool AnyPlatformWorks(std::string_view list, const DisplayFacts& facts) {
    while (true) {
        const std::size_t end = list.find(';');
        // For the last entry end is npos, which substr takes as the rest of the list.
        if (PlatformWorks(Trimmed(list.substr(0, end)), facts)) return true;
        if (end == std::string_view::npos) return false;
        list.remove_prefix(end + 1);
    }
}

std::string NamedDisplays(const DisplayFacts& facts) {
    std::string named;
    if (!facts.x11Name.empty()) named = "DISPLAY=" + facts.x11Name;
    if (!facts.waylandName.empty()) {
        if (!named.empty()) named += ", ";
        named += "WAYLAND_DISPLAY=" + facts.waylandName;
    }
    return named;
}

}  // namespace

DisplayPlan PlanDisplay(const DisplayFacts& facts) {
    const bool named = !facts.x11Name.empty() || !facts.waylandName.empty();
    // No display named is the quiet windowless mode of a server or a script.
    if (!named) return {};
    // A QT_QPA_PLATFORM of spaces only counts as unset.
    if (!Trimmed(facts.qtPlatform).empty()) {
        if (AnyPlatformWorks(facts.qtPlatform, facts)) return {true, {}, {}};
        return {false,
                {},
                "cannot open a window on QT_QPA_PLATFORM=" + facts.qtPlatform + " (" +
                    NamedDisplays(facts) + ")"};
    }
    const bool x11 = !facts.x11Name.empty() && facts.x11Usable;
    const bool wayland = !facts.waylandName.empty() && facts.waylandUsable;
    // When both displays answered, qtPlatform stays empty and Qt picks between them.
    if (x11 && wayland) return {true, {}, {}};
    if (x11) return {true, "xcb", {}};
    if (wayland) return {true, "wayland", {}};
    return {false, {}, "cannot open the display (" + NamedDisplays(facts) + ")"};
}

}  // namespace tarnbrook
