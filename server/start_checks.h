// The text side of starting the service: the boxes' texts, the port number
// and the owner's messages.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ascii.h"

namespace tarnbrook {

// How an attempt to start the service ended.
enum class StartResult {
    Started,
    PortInUse,            // another program listens there, or the box holds no port number
    PortNeedsPrivileges,  // below 1024 without the right to use it
    FolderMissing,        // the shared folder cannot be opened
    CannotListen,         // listening failed after the checks passed
};

// The port box's numeric value: a leading decimal number (sign and fraction
// allowed) rounded to the nearest integer, ties to even; 0 when the text
// does not begin with a number. "8080.7" -> 8081, "8080abc" -> 8080.
long long PortBoxValue(std::string_view text);

// True for 1..65535.
bool PortInRange(long long value);

// The lowest port an ordinary user may open on Linux.
inline constexpr std::uint16_t kFirstUnprivilegedPort = 1024;

// The free port offered after a failed start: the first one from `from` up
// that isFree accepts, else the nearest one below it; the search stays
// within 1024..65535. Nothing when no port there is free.
std::optional<std::uint16_t> NearestFreePort(long long from,
                                             const std::function<bool(std::uint16_t)>& isFree);
// Whether a failed start is answered by offering another port.
bool StartFailureOffersPort(StartResult result);

std::string FolderNotAccessibleMessage(std::string_view folderText);
std::string PortBusyQuestion(std::string_view portText);
// The cause alone, one sentence each: a number that is no port, and a port
// below 1024 that this user may not open.
std::string NotAPortSentence(std::string_view portText);
std::string PortNeedsPrivilegesSentence(std::string_view portText);
inline constexpr std::string_view kCannotStartService =
    "Can not start service, please change the port number and try again";
inline constexpr std::string_view kNoFreePort =
    "Please type a free port number from 1024 to 65535.";
// What the owner is told of a failed start, with the boxes' texts as they
// stood after the attempt; "" for Started. A port in use is asked about as
// before; for a number that is no port and for a port that needs privileges
// the text offers offeredPort (or asks for another number without one).
std::string StartFailureText(StartResult result, std::string_view portBox,
                             std::string_view folderBox,
                             std::optional<std::uint16_t> offeredPort = std::nullopt);

// One access line: address, method, target, status and bytes, with control
// characters, quotes and backslashes escaped so that a line never breaks.
std::string FormatAccessLine(std::string_view address, std::string_view method,
                             std::string_view target, int status, std::uint64_t bytes);

}  // namespace tarnbrook
