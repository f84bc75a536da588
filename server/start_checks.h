// The text side of starting the service: the boxes' texts, the port number
// and the owner's messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnbrook {

// Leading and trailing blanks removed.
std::string TrimBlanks(std::string_view text);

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

// One access line: address, method, target, status and bytes, with control
// characters, quotes and backslashes escaped so that a line never breaks.
std::string FormatAccessLine(std::string_view address, std::string_view method,
                             std::string_view target, int status, std::uint64_t bytes);

}  // namespace tarnbrook
