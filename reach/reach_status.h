// The owner's words for what the router said: the look-up's answer, the port
// mapping's status line and the Internet entry of the URL list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "reach/router_answers.h"

namespace tarnbrook {

inline constexpr std::string_view kInternetMark = " (Internet)";

std::string_view ProtocolName(RouterProtocol protocol);

// "http://203.0.113.7:8080/": the URL a friend on the Internet opens.
std::string InternetUrl(std::string_view address, std::uint16_t port);

// Why the share cannot be reached from the Internet behind this address, or
// nothing when it can.
std::optional<std::string> UnreachableReason(std::string_view externalAddress);

// The look-up's answer in one or two sentences.
std::string LookupStatusText(const RouterLookup& lookup);
// The mapping's status line.
std::string MappingStatusText(const MappingAnswer& answer);
// While the router has not answered yet.
std::string MappingPendingText(std::uint16_t port);

// The URL list's entry for a mapping that friends on the Internet can reach:
// "http://203.0.113.7:8080 (Internet)"; nothing otherwise.
std::optional<std::string> InternetEntry(const MappingAnswer& answer);

}  // namespace tarnbrook
