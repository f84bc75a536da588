// tarnbrook: the file-sharing server. Without arguments (or with --home) it
// opens the owner's window; `tarnbrook serve` runs it without a window.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "shell/password_command.h"
#include "shell/serve_command.h"
#ifdef TARNBROOK_GUI
#include "shell/desktop_app.h"
#endif

namespace {

constexpr const char* kUsage =
    "usage: tarnbrook [--home DIR]\n"
    "       tarnbrook serve [--home DIR] [--port N] [--root DIR] [--pace N]\n"
    "                       [--style classic|modern] [--open-port]\n"
    "                       [--trusted-proxy ADDR] [--upload-folder DIR]\n"
    "       tarnbrook password [--home DIR]   (the password is read from standard input)\n";

}  // namespace

int main(int argc, char** argv) {
    // A visitor who leaves mid-answer is an EPIPE, never the end of the
    // program; plug-ins start with the default again.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "password") {
        std::string error;
        const auto parsed = tarnbrook::ParsePasswordArguments(
            std::vector<std::string>(args.begin() + 1, args.end()), &error);
        if (!parsed) {
            std::cerr << "tarnbrook: " << error << "\n" << kUsage;
            return 2;
        }
        return tarnbrook::RunPassword(*parsed);
    }
    if (args.empty() || args[0] != "serve") {
#ifdef TARNBROOK_GUI
        std::string error;
        const auto parsed = tarnbrook::ParseServeArguments(args, &error);
        // The window has a box or a button for each of these.
        const bool serveOnly =
            parsed && (parsed->port || parsed->root || parsed->pace || parsed->style ||
                       parsed->openPort || parsed->trustedProxy || parsed->uploadFolder);
        if (!parsed || serveOnly) {
            std::cerr << (parsed ? "tarnbrook: --port, --root, --pace, --style, --open-port, "
                                   "--trusted-proxy and --upload-folder belong to `serve`"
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
