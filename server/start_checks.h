// The text side of starting the service: the boxes' texts, the port number
// and the owner's messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ascii.h"

namespace tarnbrook {

// How an attempt to start the service ended.
enum class StartResult {
    Started,
    PortInUse,            // another program listens there (or the number is no port)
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

std::string FolderNotAccessibleMessage(std::string_view folderText);
std::string PortBusyQuestion(std::string_view portText);
inline constexpr std::string_view kCannotStartService =
    "Can not start service, please change the port number and try again";
// What the owner is told of a failed start, with the boxes' texts as they
// stood after the attempt; "" for Started.
std::string StartFailureText(StartResult result, std::string_view portBox,
                             std::string_view folderBox);

// One access line: address, method, target, status and bytes, with control
// characters, quotes and backslashes escaped so that a line never breaks.
std::string FormatAccessLine(std::string_view address, std::string_view method,
                             std::string_view target, int status, std::uint64_t bytes);

}  // namespace tarnbrook
