/*
 * Puts what the router answered into words for the owner. ProtocolName and Via name the protocol.
 * UnreachableReason turns ClassifyExternalAddress into an explanation. The look-up text, the
 * mapping status line and the Internet entry all go through UnreachableReason, so they agree on
 * when an address can be reached. Only a public address leads to a URL.
 */
#include "reach/reach_status.h"

#include "reach/external_address.h"

namespace tarnbrook {

std::string_view ProtocolName(RouterProtocol protocol) {
    switch (protocol) {
        case RouterProtocol::Upnp:
            return "UPnP";
        case RouterProtocol::NatPmp:
            return "NAT-PMP";
        case RouterProtocol::None:
            // Any value not matched above, None included, reads "none".
            break;
    }
    return "none";
}

namespace {

// Port 80 goes without its number, as in the rest of the URL list.
std::string UrlWithoutSlash(std::string_view address, std::uint16_t port) {
    std::string url = "http://" + std::string(address);
    if (port != 80) url += ":" + std::to_string(port);
    return url;
}

std::string Via(RouterProtocol protocol) {
    return " (" + std::string(ProtocolName(protocol)) + ")";
}

}  // namespace

std::string InternetUrl(std::string_view address, std::uint16_t port) {
    return UrlWithoutSlash(address, port) + "/";
}

std::optional<std::string> UnreachableReason(std::string_view externalAddress) {
    const std::string address(externalAddress);
    switch (ClassifyExternalAddress(externalAddress)) {
        case ExternalAddressKind::Public:
            return std::nullopt;
        case ExternalAddressKind::ProviderShared:
            return "The router's Internet address " + address +
                   " is shared by your Internet provider among its customers (carrier-grade "
                   "NAT): the share cannot be reached from the Internet, however the port is "
                   "opened. Ask the provider for a public IPv4 address, or use IPv6.";
        case ExternalAddressKind::Private:
            return "The router's Internet address " + address +
                   " is a private address: another router stands between it and the Internet, "
                   "so the share cannot be reached from the Internet through this router alone.";
        case ExternalAddressKind::Unusable:
            // Unusable also takes text that is no IPv4 address at all, as when the router gave
            // none.
            break;
    }
    return "The router gives no Internet address: it is not connected to the Internet, or "
           "it does not tell.";
}

std::string LookupStatusText(const RouterLookup& lookup) {
    // No router is reported before the address is looked at, since its missing address would
    // otherwise read as a router that gives none.
    if (lookup.protocol == RouterProtocol::None) {
        return "No router answered (neither UPnP nor NAT-PMP): the Internet address is unknown.";
    }
    if (const auto reason = UnreachableReason(lookup.externalAddress)) return *reason;
    return "Your Internet address, as the router" + Via(lookup.protocol) +
           " tells it: " + lookup.externalAddress +
           ". Friends on the Internet reach the share there once its "
           "port is open on the router.";
}

std::string MappingPendingText(std::uint16_t port) {
    return "Asking the router to open port " + std::to_string(port) + " ...";
}

std::string MappingStatusText(const MappingAnswer& answer) {
    const std::string port = std::to_string(answer.port);
    switch (answer.outcome) {
        case MappingAnswer::Outcome::NoRouter:
            return "No router found to open port " + port + " (neither UPnP nor NAT-PMP answered).";
        case MappingAnswer::Outcome::Refused: {
            std::string text = "The router" + Via(answer.protocol) + " refused to open port " +
                               port + ": error " + std::to_string(answer.code);
            // The router's error code always appears, and its reason follows in parentheses only
            // when there is one.
            if (!answer.reason.empty()) text += " (" + answer.reason + ")";
            return text + ".";
        }
        case MappingAnswer::Outcome::Removed:
            return "Port " + port + " is closed on the router again.";
        case MappingAnswer::Outcome::Mapped:
            // Mapped leaves the switch to build the success line below.
            break;
    }
    std::string text = "Port " + port + " is open on the router" + Via(answer.protocol);
    if (answer.externalPort != answer.port) {
        // Shown only when the router chose another public port, which NAT-PMP may do.
        text += " as port " + std::to_string(answer.externalPort);
    }
    if (answer.renewal) text += ", renewed";
    if (const auto reason = UnreachableReason(answer.externalAddress)) {
        // A mapping behind a private, shared or missing address is still reported as open, with
        // the reason in place of a URL.
        return text + ". " + *reason;
    }
    return text + ": " + InternetUrl(answer.externalAddress, answer.externalPort);
}

std::optional<std::string> InternetEntry(const MappingAnswer& answer) {
    // Refused, NoRouter and Removed answers give no entry, nor does a mapping behind an address
    // friends cannot reach.
    if (answer.outcome != MappingAnswer::Outcome::Mapped ||
        UnreachableReason(answer.externalAddress)) {
        return std::nullopt;
    }
    // The entry uses the external port, which friends connect to, and has no trailing slash.
    return UrlWithoutSlash(answer.externalAddress, answer.externalPort) +
           std::string(kInternetMark);
}

}  // namespace tarnbrook
