// tarnbrook: the file-sharing server. Without arguments (or with --home) it
// opens the owner's window; `tarnbrook serve` runs it without a window and
// `tarnbrook password` sets the share password. Each form's options are
// tables in shell/command_tables.cpp.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "shell/command_tables.h"
#include "shell/password_command.h"
#include "shell/serve_command.h"
#ifdef TARNBROOK_GUI
#include "shell/desktop_app.h"
#endif

#ifndef TARNBROOK_VERSION
#define TARNBROOK_VERSION "unknown"
#endif

namespace {

// The window's command line; an option of `serve` given to it is named as such.
int RunWindow(const std::vector<std::string>& args, int argc, char** argv) {
    const tarnbrook::CommandDescription& window = tarnbrook::WindowCommand();
    tarnbrook::CommandLine line = tarnbrook::ReadCommandLine(window, args);
    if (line.request == tarnbrook::CommandLine::Request::Wrong) {
        for (const auto& option : tarnbrook::ServeCommand().options) {
            if (option.name == line.offending && line.problem.starts_with("unknown option")) {
                line.problem = line.offending + " belongs to `tarnbrook serve`";
            }
        }
    }
    if (const auto code =
            tarnbrook::AnswerCommandLine(window, line, TARNBROOK_VERSION, std::cout, std::cerr)) {
        return *code;
    }
#ifdef TARNBROOK_GUI
    std::optional<std::string> home;
    for (const auto& given : line.given) {
        if (given.name == "--home") home = given.value;
    }
    return tarnbrook::RunDesktop(home, argc, argv);
#else
    (void)argc;
    (void)argv;
    std::cerr << "tarnbrook: this build has no desktop window; run the server with "
                 "`tarnbrook serve` (see tarnbrook --help)\n";
    return 2;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    // A visitor who leaves mid-answer is an EPIPE, never the end of the
    // program; plug-ins start with the default again.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const bool password = !args.empty() && args[0] == "password";
    const bool serve = !args.empty() && args[0] == "serve";
    if (!password && !serve) return RunWindow(args, argc, argv);

    const tarnbrook::CommandDescription& command =
        password ? tarnbrook::PasswordCommand() : tarnbrook::ServeCommand();
    const std::vector<std::string> options(args.begin() + 1, args.end());
    const tarnbrook::CommandLine line = tarnbrook::ReadCommandLine(command, options);
    if (const auto code =
            tarnbrook::AnswerCommandLine(command, line, TARNBROOK_VERSION, std::cout, std::cerr)) {
        return *code;
    }
    std::string error;
    if (password) {
        const auto parsed = tarnbrook::ParsePasswordArguments(options, &error);
        if (parsed) return tarnbrook::RunPassword(*parsed);
    } else {
        const auto parsed = tarnbrook::ServeArgumentsOf(line.given, &error);
        if (parsed) return tarnbrook::RunServe(*parsed);
    }
    std::cerr << tarnbrook::ProblemLine(command.command, error) << std::endl;
    return 2;
}
