// One run of the message plug-in: the server check, the About text, the
// monitor's window for "/Config", the answer file and the hand-over of a
// message to the monitor.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/window_directory.h"

namespace tarnbrook {

struct MessagePluginContext {
    std::string programFolder;  // ends with "/": the answer file and the monitor live here
    std::optional<WindowDirectory> windows;  // nothing: no window can be found
    std::string channelFolder;               // empty: the runtime folder
    // How long a message waits for the channel to be free.
    std::chrono::milliseconds handOverLimit{5000};
    // How long "/Config" waits for a monitor it started to show its window.
    std::chrono::milliseconds monitorShowLimit{2000};
    // Starts a program detached, without waiting for it; false when it cannot.
    std::function<bool(const std::string& program)> startProgram;
    // The About window; without one the About text goes to out.
    std::function<void()> showAbout;
    std::ostream* out = nullptr;
    std::string helpPath;  // the shipped plug-ins help page
    // The visitor's query as it came (QUERY_STRING); nothing when the
    // program was started without one.
    std::optional<std::string> queryString;
};

// Handles one command-line text; returns the exit code.
int RunMessagePlugin(std::string_view commandText, const MessagePluginContext& context);

}  // namespace tarnbrook
