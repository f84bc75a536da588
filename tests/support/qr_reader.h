// Reads QR codes back from pictures with zbarimg (Debian zbar-tools), the way
// a phone's camera app would, so that tests check what a reader sees.
#pragma once

#include <stdio.h>

#include <memory>
#include <optional>
#include <string>

namespace tarnbrook::testing {

// Runs a command and returns its standard output; none when it fails.
inline std::optional<std::string> CommandOutput(const std::string& command) {
    struct PipeClose {
        void operator()(FILE* pipe) const { ::pclose(pipe); }
    };
    std::unique_ptr<FILE, PipeClose> pipe(::popen(command.c_str(), "r"));
    if (!pipe) return std::nullopt;
    std::string out;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = ::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, got);
    if (::pclose(pipe.release()) != 0) return std::nullopt;
    return out;
}

// Single quotes for a path in a shell command.
inline std::string ShellQuoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The bytes of the QR code in the picture file (PNG, PBM, ...); none when
// zbarimg finds no code.
inline std::optional<std::string> ReadQrCode(const std::string& picture) {
    // Binary output gives the bytes as they were encoded, with no character
    // set guessed and no line feed added. zbarimg's image library talks to
    // the desktop bus on standard error; that is not the test's business.
    std::optional<std::string> out =
        CommandOutput("zbarimg --quiet --raw -Sdisable -Sqrcode.enable -Sbinary " +
                      ShellQuoted(picture) + " 2>/dev/null");
    if (!out || out->empty()) return std::nullopt;
    return out;
}

}  // namespace tarnbrook::testing
