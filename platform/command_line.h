// A program's command line as a table of options: the one place each option
// is named, explained and given its default. The parser, the --help text and
// the manual page are all made from it, so adding an option is one row.
#pragma once

#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnbrook {

struct CommandOption {
    std::string_view name;         // "--port"
    std::string_view value;        // the value's placeholder, "N"; empty for a flag
    std::string_view explanation;  // one sentence, without the default
    std::string_view byDefault;    // what holds when it is not given; may be empty
};

struct CommandDescription {
    std::string_view command;   // as typed: "tarnbrook serve"
    std::string_view operands;  // after the options in the usage line, "[TEXT]"; may be empty
    std::string_view summary;   // what the command does, one sentence
    std::string_view details;   // further paragraphs, separated by "\n\n"; may be empty
    std::span<const CommandOption> options;
};

struct GivenOption {
    std::string name;   // as in the table
    std::string value;  // empty for a flag
};

struct CommandLine {
    enum class Request { Run, Help, Version, Wrong };
    Request request = Request::Run;
    std::vector<GivenOption> given;  // in the order given
    std::string problem;             // for Wrong: "unknown option --frob"
    std::string offending;           // for Wrong: the argument at fault
};

// Reads the arguments after the command's name. "--help", "-h" and
// "--version" answer at once; an option takes its value from the next
// argument or after "=" ("--port=80").
CommandLine ReadCommandLine(const CommandDescription& command,
                            const std::vector<std::string>& args);

// "tarnbrook serve: unknown option --frob (see tarnbrook serve --help)".
std::string ProblemLine(std::string_view command, std::string_view problem);

// "tarnbrook 0.1.0": the program's name (the command's first word) and version.
std::string VersionLine(std::string_view command, std::string_view version);

// Prints the help, the version or the problem the line asks for and returns
// the exit code (0, or 2 for a wrong line); nothing when the command runs.
std::optional<int> AnswerCommandLine(const CommandDescription& command, const CommandLine& line,
                                     std::string_view version, std::ostream& out,
                                     std::ostream& err);

}  // namespace tarnbrook
