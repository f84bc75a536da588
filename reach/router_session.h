// The router seen from the event loop: the owner's look-up of the Internet
// address and the port mapping the owner chose, renewed at half its lease
// while it is wanted and removed when it is not. The router is asked on one
// worker thread, one question at a time; answers come back through the loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/event_loop.h"
#include "platform/worker_pool.h"
#include "reach/router_answers.h"
#include "reach/router_client.h"

namespace tarnbrook {

inline constexpr std::chrono::seconds kDefaultMappingLease{3600};

class RouterSession {
  public:
    struct Hooks {
        std::function<void(const RouterLookup&)> lookedUp;
        // Every answer about the mapping: made, renewed, refused, no router, removed.
        std::function<void(const MappingAnswer&)> mappingChanged;
    };

    RouterSession(EventLoop& loop, std::unique_ptr<Router> router,
                  std::chrono::seconds lease = kDefaultMappingLease);
    // Removes a mapping still held, waiting for the router's answer.
    ~RouterSession();
    RouterSession(const RouterSession&) = delete;
    RouterSession& operator=(const RouterSession&) = delete;

    void SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    void LookUp();
    bool LookingUp() const { return lookups_ > 0; }

    // Maps the port now and again at half of each lease, until ClosePort.
    void OpenPort(std::uint16_t port);
    void ClosePort();
    // The port wanted open, if any.
    std::optional<std::uint16_t> WantedPort() const { return wanted_; }
    // The router's last answer for the port wanted now; nothing before the first.
    const std::optional<MappingAnswer>& Mapping() const { return mapping_; }

  private:
    void Submit(std::function<void()> job);
    void MapNow(bool renewal);
    void Answered(std::uint64_t generation, MappingAnswer answer);

    EventLoop& loop_;
    std::unique_ptr<Router> router_;  // used on the worker only
    std::chrono::seconds lease_;
    Hooks hooks_;
    std::optional<std::uint16_t> wanted_;
    std::optional<MappingAnswer> mapping_;
    std::uint64_t generation_ = 0;  // answers to an earlier OpenPort are old news
    int lookups_ = 0;
    Timer renew_;
    // Posted answers find the session gone once this is released.
    std::shared_ptr<RouterSession*> self_;
    WorkerPool worker_;  // last: its jobs finish before the router goes
};

}  // namespace tarnbrook
