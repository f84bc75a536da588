/*
 * Parses a command's arguments against its option table and answers the requests that end the
 * program at once. ReadCommandLine walks the arguments left to right, looks each name up with
 * FindOption and records it in a CommandLine, stopping at the first help, version or fault.
 * AnswerCommandLine then prints the help, the version or the problem line and gives the exit code,
 * or nothing when the command should run.
 */
#include "platform/command_line.h"

#include <ostream>

#include "platform/command_help.h"

namespace tarnbrook {
namespace {

// Linear search by exact name; when a name appears twice the first row wins.
const CommandOption* FindOption(const CommandDescription& command, std::string_view name) {
    for (const CommandOption& option : command.options) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

CommandLine Wrong(std::string problem, std::string offending) {
    CommandLine line;
    line.request = CommandLine::Request::Wrong;
    line.problem = std::move(problem);
    line.offending = std::move(offending);
    return line;
}

}  // namespace

CommandLine ReadCommandLine(const CommandDescription& command,
                            const std::vector<std::string>& args) {
    CommandLine line;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Help and version win over the arguments after them, but a fault in an earlier argument
        // has already returned Wrong.
        if (arg == "--help" || arg == "-h") {
            line.request = CommandLine::Request::Help;
            return line;
        }
        if (arg == "--version") {
            line.request = CommandLine::Request::Version;
            return line;
        }
        // Only arguments starting with "--" are split at '=', so "--port=80" gives the name
        // "--port" and the value "80", while "-p=1" is looked up whole.
        const auto equals = arg.starts_with("--") ? arg.find('=') : std::string::npos;
        const std::string name = arg.substr(0, equals);
        const CommandOption* option = FindOption(command, name);
        // Operands are not set apart, so an argument that names no row, such as "file.txt", is
        // reported as an unknown option.
        if (!option) return Wrong("unknown option " + name, name);
        if (option->value.empty()) {
            if (equals != std::string::npos) return Wrong(name + " takes no value", name);
            line.given.push_back({name, {}});
        } else if (equals != std::string::npos) {
            line.given.push_back({name, arg.substr(equals + 1)});
        } else if (i + 1 < args.size()) {
            line.given.push_back({name, args[++i]});
        } else {
            return Wrong("missing value after " + name, name);
        }
    }
    return line;
}

std::string ProblemLine(std::string_view command, std::string_view problem) {
    return std::string(command) + ": " + std::string(problem) + " (see " + std::string(command) +
           " --help)";
}

std::string VersionLine(std::string_view command, std::string_view version) {
    // The program's name is the command's first word: "tarnbrook serve" gives "tarnbrook", and a
    // command without a space is used whole.
    return std::string(command.substr(0, command.find(' '))) + " " + std::string(version);
}

std::optional<int> AnswerCommandLine(const CommandDescription& command, const CommandLine& line,
                                     std::string_view version, std::ostream& out,
                                     std::ostream& err) {
    switch (line.request) {
        case CommandLine::Request::Run:
            return std::nullopt;
        case CommandLine::Request::Help:
            out << HelpText(command) << std::flush;
            return 0;
        case CommandLine::Request::Version:
            out << VersionLine(command.command, version) << std::endl;
            return 0;
        case CommandLine::Request::Wrong:
            break;
    }
    // Only Wrong reaches here, and its exit code is 2.
    err << ProblemLine(command.command, line.problem) << std::endl;
    return 2;
}

}  // namespace tarnbrook
