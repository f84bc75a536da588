// message: the message plug-in. The server runs it with the visitor's decoded
// query as its one argument and the query as it came in QUERY_STRING; the
// owner's plug-in manager with "/About" or "/Config". With a desktop its About text is a window.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "message/message_command.h"
#include "message/message_plugin.h"
#include "message/message_request.h"
#include "platform/child_process.h"
#include "platform/runtime_folder.h"
#ifdef TARNBROOK_GUI
#include "message/about_window.h"
#endif

#ifndef TARNBROOK_VERSION
#define TARNBROOK_VERSION "unknown"
#endif
#ifndef TARNBROOK_SITE_ADDRESS
#define TARNBROOK_SITE_ADDRESS "http://tarnbrook.example"
#endif

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const tarnbrook::CommandLine line{tarnbrook::MessageCommandRequest(args), {}, {}, {}};
    if (const auto code = tarnbrook::AnswerCommandLine(tarnbrook::MessageCommand(), line,
                                                       TARNBROOK_VERSION, std::cout, std::cerr)) {
        return *code;
    }
    // The command-line text: everything after the program name.
    std::string commandText;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandText += ' ';
        commandText += argv[i];
    }
    tarnbrook::MessagePluginContext context;
    context.programFolder = tarnbrook::RunningProgramFolder();
    if (auto windows = tarnbrook::WindowDirectory::Open()) context.windows = std::move(*windows);
    // Detached in a session of its own; this program ends without waiting.
    context.startProgram = [](const std::string& program) {
        return tarnbrook::ChildProcess::Start(program, {}).HasValue();
    };
    context.out = &std::cout;
    context.helpPath = tarnbrook::MessageHelpPath(context.programFolder);
    // The server hands the query over as it came too, so fields split cleanly.
    if (const char* query = std::getenv("QUERY_STRING")) context.queryString = query;
#ifdef TARNBROOK_GUI
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((x11 && *x11) || (wayland && *wayland)) {
        context.showAbout = [argc, argv, help = context.helpPath] {
            tarnbrook::RunMessageAbout(argc, argv, help);
        };
    }
#endif
    return tarnbrook::RunMessagePlugin(commandText, context);
}
