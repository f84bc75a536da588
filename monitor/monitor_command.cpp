/*
 * Holds gullwatch's one command description with its single option and builds the manual page from
 * it. main reads and answers the command line against the same description.
 */
#include "monitor/monitor_command.h"

namespace tarnbrook {
namespace {

// This is the one entry main relies on: main treats any given option as --no-window.
constexpr CommandOption kOptions[] = {
    {"--no-window", "",
     "run without a window even on a desktop: notices go to standard output, and SIGINT or "
     "SIGTERM ends it",
     "a window and a tray icon when a desktop answers"},
};

constexpr CommandDescription kGullwatch = {
    "gullwatch", "",
    "Announces the messages visitors leave with tarnbrook's message plug-in and keeps them in "
    "a log of the day.",
    "A second start brings the running Gullwatch forward and ends.", kOptions};

// The forms listed on the manual page; gullwatch has only the one.
constexpr const CommandDescription* kForms[] = {&kGullwatch};

}  // namespace

const CommandDescription& GullwatchCommand() {
    return kGullwatch;
}

// The version is passed through as given; every other field is fixed text.
ManualPage GullwatchManualPage(std::string_view version) {
    return {"gullwatch",
            version,
            "monitor of the messages visitors leave on a tarnbrook share",
            "Gullwatch takes the messages that visitors of a tarnbrook share leave with its "
            "message plug-in, announces each on the desktop (a notice and a sound, as chosen "
            "in its window) and keeps them in a log of the day. The plug-in starts it when a "
            "message arrives and none runs.\n\n"
            "Without a desktop, or with --no-window, it runs windowless and prints each "
            "notice on standard output.",
            kForms,
            "Beside its program file, in Plugins/Message/ of tarnbrook's program folder "
            "(~/.local/share/tarnbrook/ for an installed tarnbrook): Data/, the day logs, and "
            "message.cfg, its settings.",
            "tarnbrook(1)"};
}

}  // namespace tarnbrook
