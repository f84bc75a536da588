// The command line of gullwatch, as a table of options from which the
// parser, --help and the manual page come.
#pragma once

#include <string_view>

#include "platform/command_line.h"
#include "platform/manual_page.h"

namespace tarnbrook {

const CommandDescription& GullwatchCommand();  // gullwatch [--no-window]

ManualPage GullwatchManualPage(std::string_view version);

}  // namespace tarnbrook
