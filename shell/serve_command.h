// `tarnbrook serve`: the server without a window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command_line.h"
#include "server/server_settings.h"
#include "server/start_checks.h"

namespace tarnbrook {

struct ServeArguments {
    std::optional<std::string> home;
    std::optional<std::string> port;
    std::optional<std::string> root;
    std::optional<int> pace;
    std::optional<PageStyle> style;  // --style classic|modern
    // Open the service's port on the router while it runs (--open-port).
    bool openPort = false;
    // The reverse proxy whose X-Forwarded-For names the client, for this run.
    std::optional<std::string> trustedProxy;
    // Visitors may upload into this folder inside the share (--upload-folder).
    std::optional<std::string> uploadFolder;
    // Symbolic links may lead outside the shared folder (--follow-outside-links).
    bool followOutsideLinks = false;
    // HTTPS with the owner's certificate: a PEM chain and its key (--cert, --key).
    std::optional<std::string> certificateFile;
    std::optional<std::string> keyFile;
};

// The options of a command line read with ServeCommand()'s table; nothing
// (and the problem in *error) when a value cannot be taken.
std::optional<ServeArguments> ServeArgumentsOf(const std::vector<GivenOption>& given,
                                               std::string* error);

// The options after "serve"; nothing (and the problem in *error) when they
// cannot be read. --help and --version are answered before, by the caller.
std::optional<ServeArguments> ParseServeArguments(const std::vector<std::string>& args,
                                                  std::string* error);

// The one line that a failed start prints before the command ends: the
// cause in the owner's words and the option that gets past it, with the free
// port offered (none when no port from 1024 up is free).
std::string ServeFailureLine(StartResult result, std::string_view portBox,
                             std::string_view folderBox, std::optional<std::uint16_t> offeredPort);

// One line of the printed URL list: the entry's URL with a closing "/" and
// its mark, "http://192.168.0.2:8080/  (local URL)"; https:// when the
// service speaks HTTPS.
std::string ServeAddressLine(std::string_view entry, bool https = false);

// The folder that holds the running program, ending in "/".
std::string ProgramFileFolder();

// The program folder a command works in, ending in "/": `home` when given
// (made absolute), else the default one for the running program (the user's
// own folder when the program's folder cannot be written). Nothing, with the
// reason in *error, when that folder cannot be had.
std::optional<std::string> ChosenProgramFolder(const std::optional<std::string>& home,
                                               std::string* error);

// Runs until SIGINT or SIGTERM; returns the process exit code.
int RunServe(const ServeArguments& args);

}  // namespace tarnbrook
