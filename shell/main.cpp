// tarnbrook: the file-sharing server. Without arguments (or with --home) it
// opens the owner's window; `tarnbrook serve` runs it without a window.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "shell/serve_command.h"
#ifdef TARNBROOK_GUI
#include "shell/desktop_app.h"
#endif

namespace {

constexpr const char* kUsage =
    "usage: tarnbrook [--home DIR]\n"
    "       tarnbrook serve [--home DIR] [--port N] [--root DIR] [--pace N]\n";

}  // namespace

int main(int argc, char** argv) {
    // A visitor who leaves mid-answer is an EPIPE, never the end of the
    // program; plug-ins start with the default again.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] != "serve") {
#ifdef TARNBROOK_GUI
        std::string error;
        const auto parsed = tarnbrook::ParseServeArguments(args, &error);
        if (!parsed || parsed->port || parsed->root || parsed->pace) {
            std::cerr << (parsed ? "tarnbrook: --port, --root and --pace belong to `serve`"
                                 : "tarnbrook: " + error)
                      << "\n"
                      << kUsage;
            return 2;
        }
        return tarnbrook::RunDesktop(parsed->home, argc, argv);
#else
        std::cerr << kUsage << "This build has no desktop window; run the server with `serve`.\n";
        return 2;
#endif
    }
    std::string error;
    const auto parsed = tarnbrook::ParseServeArguments(
        std::vector<std::string>(args.begin() + 1, args.end()), &error);
    if (!parsed) {
        std::cerr << "tarnbrook: " << error << "\n";
        return 2;
    }
    return tarnbrook::RunServe(*parsed);
}
