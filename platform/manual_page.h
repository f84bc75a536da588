// A section 1 manual page in roff (the man macros), made from the same
// tables of options as the programs' --help.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/command_line.h"

namespace tarnbrook {

struct ManualPage {
    std::string_view name;         // "tarnbrook"
    std::string_view version;      // "0.1.0"
    std::string_view title;        // the NAME line after the dash
    std::string_view description;  // paragraphs separated by "\n\n"
    // One entry per form of the command (the program, then its sub-commands).
    std::span<const CommandDescription* const> forms;
    std::string_view files;    // the FILES section; may be empty
    std::string_view seeAlso;  // "gullwatch(1)"; may be empty
};

// Text as roff reads it literally: backslashes doubled, "-" as "\-", and a
// line that would start with "." or "'" guarded with "\&".
std::string RoffText(std::string_view text);

// The whole page: NAME, SYNOPSIS (one line per form), DESCRIPTION, one
// subsection of OPTIONS per form, FILES, SEE ALSO. No date, so that a
// build makes the same page every time.
std::string ManualPageText(const ManualPage& page);

}  // namespace tarnbrook
