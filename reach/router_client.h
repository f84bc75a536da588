// Talks to the router in front of this computer: UPnP IGD first, NAT-PMP when
// no IGD answers. Every call blocks for up to a few seconds: it runs on a
// worker thread, never on the event loop or the window's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "reach/router_answers.h"

namespace tarnbrook {

// The router as the session sees it; tests put a scripted one in its place.
class Router {
  public:
    virtual ~Router() = default;
    virtual RouterLookup LookUp() = 0;
    // Maps TCP port to the same port on the router for leaseSeconds.
    virtual MappingAnswer Map(std::uint16_t port, unsigned leaseSeconds) = 0;
    // Removes the mapping that Map made; nothing when there is none.
    virtual void Unmap() = 0;
};

class RouterClient final : public Router {
  public:
    // The description the router shows beside the mapping.
    static constexpr const char* kMappingDescription = "Tarnbrook";

    RouterClient();
    ~RouterClient() override;
    RouterClient(const RouterClient&) = delete;
    RouterClient& operator=(const RouterClient&) = delete;

    RouterLookup LookUp() override;
    MappingAnswer Map(std::uint16_t port, unsigned leaseSeconds) override;
    void Unmap() override;

  private:
    struct Igd;
    // The router's IGD, discovered once and kept; nothing when none answers.
    Igd* FindIgd();
    std::optional<RouterLookup> NatPmpLookUp();

    std::unique_ptr<Igd> igd_;
    bool igdSearched_ = false;
    struct Held {
        RouterProtocol protocol;
        std::uint16_t port;
        std::uint16_t externalPort;
    };
    std::optional<Held> held_;
};

}  // namespace tarnbrook
