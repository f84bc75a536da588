// tarnbrook: the file-sharing server. `tarnbrook serve` runs it without a
// window.
#include <iostream>
#include <string>
#include <vector>

#include "shell/serve_command.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] != "serve") {
        std::cerr << "usage: tarnbrook serve [--home DIR] [--port N] [--root DIR] [--pace N]\n"
                     "This build has no desktop window; run the server with `serve`.\n";
        return 2;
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
