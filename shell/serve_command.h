// `tarnbrook serve`: the server without a window.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarnbrook {

struct ServeArguments {
    std::optional<std::string> home;
    std::optional<std::string> port;
    std::optional<std::string> root;
    std::optional<int> pace;
};

// The options after "serve"; nothing (and a message in *error) when they
// cannot be read.
std::optional<ServeArguments> ParseServeArguments(const std::vector<std::string>& args,
                                                  std::string* error);

// The folder that holds the running program, ending in "/".
std::string ProgramFileFolder();

// Runs until SIGINT or SIGTERM; returns the process exit code.
int RunServe(const ServeArguments& args);

}  // namespace tarnbrook
