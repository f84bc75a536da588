// The command line of the message plug-in. The server runs it with a
// visitor's decoded query as its one argument, so only "--help", "-h" or
// "--version" standing alone are read as such; any other text is the
// plug-in's command-line text, whatever it looks like.
#pragma once

#include <string>
#include <vector>

#include "platform/command_line.h"

namespace tarnbrook {

const CommandDescription& MessageCommand();  // message [TEXT]

// Help or Version for a sole "--help", "-h" or "--version"; Run for anything else.
CommandLine::Request MessageCommandRequest(const std::vector<std::string>& args);

}  // namespace tarnbrook
