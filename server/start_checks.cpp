/*
 * Reads the port box, finds a free port to offer, and builds the texts shown when the server fails
 * to start, along with one access-log line. StartFailureText picks a sentence by StartResult. For
 * port failures it appends an offer from NearestFreePort, or kNoFreePort when there is none.
 * PortBoxValue decides whether a port reported busy is a real port at all.
 */
#include "server/start_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tarnbrook {

// Takes leading blanks, an optional sign, digits and an optional fraction, and ignores whatever
// follows. For example " 80.5x" reads 80.5, which rounds to 80, while "abc" gives 0.
long long PortBoxValue(std::string_view text) {
    // The longest leading piece that reads as a decimal number.
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    const std::size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    }
    // A lone sign or dot with no digits reads as 0, which PortInRange rejects.
    if (digits == 0) return 0;
    const std::string number(text.substr(start, i - start));
    const double value = std::strtod(number.c_str(), nullptr);
    // Values too large for a sure conversion become -1 or 1000000, keeping their sign; both lie
    // outside the port range.
    if (!std::isfinite(value) || std::fabs(value) > 1e15) return value < 0 ? -1 : 1000000;
    return static_cast<long long>(std::nearbyint(value));  // default rounding: ties to even
}

bool PortInRange(long long value) {
    // Zero and negative values fail, as does 65536; 65535 passes.
    return value > 0 && value <= 65535;
}

std::string FolderNotAccessibleMessage(std::string_view folderText) {
    return std::string(folderText) + " is not accessible.";
}

std::string PortBusyQuestion(std::string_view portText) {
    return "Port number " + std::string(portText) +
           " is being used by other program. Do you want to try another port number?";
}

std::string NotAPortSentence(std::string_view portText) {
    return "Port number " + std::string(portText) +
           " is not a port number: ports go from 1 to 65535.";
}

std::string PortNeedsPrivilegesSentence(std::string_view portText) {
    return "Port number " + std::string(portText) +
           " needs privileges on Linux: an ordinary user may open ports from 1024 up.";
}

// Searches upward from the clamped start to 65535, then downward to kFirstUnprivilegedPort. For
// example, from 80 the start becomes kFirstUnprivilegedPort, so only the upward pass tests
// anything.
std::optional<std::uint16_t> NearestFreePort(long long from,
                                             const std::function<bool(std::uint16_t)>& isFree) {
    const long long start = std::clamp<long long>(from, kFirstUnprivilegedPort, 65535);
    for (long long port = start; port <= 65535; ++port) {
        if (isFree(static_cast<std::uint16_t>(port))) return static_cast<std::uint16_t>(port);
    }
    for (long long port = start - 1; port >= kFirstUnprivilegedPort; --port) {
        if (isFree(static_cast<std::uint16_t>(port))) return static_cast<std::uint16_t>(port);
    }
    return std::nullopt;
}

bool StartFailureOffersPort(StartResult result) {
    return result == StartResult::PortInUse || result == StartResult::PortNeedsPrivileges;
}

namespace {

void AppendEscaped(std::string& out, std::string_view text) {
    for (unsigned char c : text) {
        // Control bytes, DEL, quotes and backslashes are written as \xHH, so no field can break
        // the line or end the quoted part early; for example a newline becomes \x0A.
        if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
}

}  // namespace

// The line is the address, then method and target inside quotes, then the status and the byte
// count, separated by blanks.
std::string FormatAccessLine(std::string_view address, std::string_view method,
                             std::string_view target, int status, std::uint64_t bytes) {
    std::string line;
    AppendEscaped(line, address);
    line += " \"";
    AppendEscaped(line, method);
    line += ' ';
    AppendEscaped(line, target);
    line += "\" ";
    line += std::to_string(status);
    line += ' ';
    line += std::to_string(bytes);
    return line;
}

namespace {

std::string WithOffer(std::string cause, std::optional<std::uint16_t> offeredPort) {
    // When no free port was found, kNoFreePort follows the cause in place of a question.
    if (!offeredPort) return cause + " " + std::string(kNoFreePort);
    return cause + " Do you want to start on port " + std::to_string(*offeredPort) +
           ", which is free?";
}

}  // namespace

std::string StartFailureText(StartResult result, std::string_view portBox,
                             std::string_view folderBox, std::optional<std::uint16_t> offeredPort) {
    switch (result) {
        case StartResult::Started:
            return {};
        case StartResult::PortInUse:
            // "In use" only when the box holds a port that another program holds.
            if (!PortInRange(PortBoxValue(portBox))) {
                // A box such as "0" or "70000" can be reported as PortInUse yet names no port. The
                // not-a-port sentence with an offer is shown instead.
                return WithOffer(NotAPortSentence(portBox), offeredPort);
            }
            return PortBusyQuestion(portBox);
        case StartResult::PortNeedsPrivileges:
            return WithOffer(PortNeedsPrivilegesSentence(portBox), offeredPort);
        case StartResult::FolderMissing:
            return FolderNotAccessibleMessage(folderBox);
        case StartResult::CannotListen:
            return std::string(kCannotStartService);
    }
    // Reached only for a value outside the listed enumerators.
    return {};
}

}  // namespace tarnbrook
