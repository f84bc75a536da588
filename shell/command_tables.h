// The command lines of tarnbrook: the window, `serve` and `password`, each a
// table of options from which the parser, --help and the manual page come.
#pragma once

#include <string_view>

#include "platform/command_line.h"
#include "platform/manual_page.h"

namespace tarnbrook {

const CommandDescription& WindowCommand();    // tarnbrook [--home DIR]
const CommandDescription& ServeCommand();     // tarnbrook serve ...
const CommandDescription& PasswordCommand();  // tarnbrook password ...

// tarnbrook(1): the three forms on one page.
ManualPage TarnbrookManualPage(std::string_view version);

}  // namespace tarnbrook
