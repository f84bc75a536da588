// What the router said, as plain values that travel from the worker thread
// back to the event loop.
#pragma once

#include <cstdint>
#include <string>

namespace tarnbrook {

enum class RouterProtocol { None, Upnp, NatPmp };

// The answer to "what is your Internet address?".
struct RouterLookup {
    RouterProtocol protocol = RouterProtocol::None;  // None: no router answered
    std::string externalAddress;                     // "" when the router gave none
};

// The answer to opening (or closing) the service's port on the router.
struct MappingAnswer {
    enum class Outcome { Mapped, Refused, NoRouter, Removed } outcome = Outcome::NoRouter;
    RouterProtocol protocol = RouterProtocol::None;
    std::uint16_t port = 0;          // the service's port
    std::uint16_t externalPort = 0;  // where the router opened it
    std::string externalAddress;     // "" when the router gave none
    unsigned leaseSeconds = 0;       // 0: the router keeps it until it is removed
    bool renewal = false;            // a renewal of a mapping already made
    int code = 0;                    // the router's error code, for Refused
    std::string reason;              // the router's reason, for Refused
};

}  // namespace tarnbrook
