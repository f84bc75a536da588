// The --help text of a command, made from its table of options.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/command_line.h"

namespace tarnbrook {

// The rows every command answers besides its own: help and version.
std::span<const CommandOption> StandardOptions();

// "--port N", or "--open-port" for a flag.
std::string OptionWithValue(const CommandOption& option);

// The explanation, then the default in parentheses when there is one.
std::string ExplanationWithDefault(const CommandOption& option);

// The words of text in lines of at most width characters (a longer word
// stays whole), each after indent; paragraphs ("\n\n") stay apart.
std::string WrapWords(std::string_view text, std::size_t width, std::string_view indent = {});

// "usage: tarnbrook serve [--home DIR] [--port N] ...", wrapped under the
// command's name.
std::string UsageLines(const CommandDescription& command);

// Usage, summary, details and one entry per option (its own and the
// standard ones), in lines of at most 79 characters.
std::string HelpText(const CommandDescription& command);

}  // namespace tarnbrook
