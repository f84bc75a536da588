/*
 * Keeps the router's blocking calls on the session's one worker and their answers on the event
 * loop: each request captures the raw router, a weak handle to the session and the loop, submits a
 * job, and the job posts its result back. A posted answer locks the weak handle first, so one
 * arriving after the session is gone is dropped. A generation counter, raised by OpenPort and
 * ClosePort, lets Answered ignore replies to an earlier request.
 */
#include "reach/router_session.h"

#include <algorithm>

namespace tarnbrook {

// A lease under two seconds is raised to two, so the renewal interval of half the lease is at
// least one second.
RouterSession::RouterSession(EventLoop& loop, std::unique_ptr<Router> router,
                             std::chrono::seconds lease)
    : loop_(loop),
      router_(std::move(router)),
      lease_(std::max(lease, std::chrono::seconds(2))),
      renew_(loop, [this] { MapNow(true); }),
      self_(std::make_shared<RouterSession*>(this)),
      worker_(1) {}

RouterSession::~RouterSession() {
    // Released before anything else, so an answer already posted to the loop finds the session
    // gone.
    self_.reset();
    renew_.Stop();
    if (wanted_) {
        Router* router = router_.get();
        worker_.Submit([router] { router->Unmap(); });
    }
    // The worker's destructor runs the removal before the router goes.
}

void RouterSession::Submit(std::function<void()> job) {
    worker_.Submit(std::move(job));
}

void RouterSession::LookUp() {
    ++lookups_;
    Router* router = router_.get();
    std::weak_ptr<RouterSession*> self = self_;
    EventLoop* loop = &loop_;
    Submit([router, self, loop] {
        RouterLookup lookup = router->LookUp();
        loop->Post([self, lookup = std::move(lookup)] {
            const auto session = self.lock();
            if (!session) return;
            RouterSession& s = **session;
            // Lowered only when the answer reaches the loop, so LookingUp stays true for the whole
            // round trip.
            --s.lookups_;
            if (s.hooks_.lookedUp) s.hooks_.lookedUp(lookup);
        });
    });
}

void RouterSession::OpenPort(std::uint16_t port) {
    // Asking for the port already wanted does nothing; a different port first closes the old
    // mapping.
    if (wanted_ == port) return;
    if (wanted_) ClosePort();
    wanted_ = port;
    // Mapping() shows nothing until the new port's first answer arrives.
    mapping_.reset();
    ++generation_;
    MapNow(false);
    // Renewed at half the lease, so that one lost renewal still leaves time.
    renew_.Start(std::chrono::duration_cast<std::chrono::milliseconds>(lease_) / 2);
}

void RouterSession::MapNow(bool renewal) {
    if (!wanted_) return;
    Router* router = router_.get();
    std::weak_ptr<RouterSession*> self = self_;
    EventLoop* loop = &loop_;
    const std::uint16_t port = *wanted_;
    // With the default of 3600 seconds the router is asked for 3600 and renewal comes every
    // 1800000 ms.
    const unsigned lease = static_cast<unsigned>(lease_.count());
    const std::uint64_t generation = generation_;
    Submit([router, self, loop, port, lease, generation, renewal] {
        MappingAnswer answer = router->Map(port, lease);
        // Only a successful renewal is marked as one; a failed renewal reports as a plain failure.
        answer.renewal = renewal && answer.outcome == MappingAnswer::Outcome::Mapped;
        loop->Post([self, generation, answer = std::move(answer)]() mutable {
            if (const auto session = self.lock())
                (*session)->Answered(generation, std::move(answer));
        });
    });
}

void RouterSession::Answered(std::uint64_t generation, MappingAnswer answer) {
    // OpenPort(8080) makes generation 1 and ClosePort makes 2, so a late answer for 8080 carrying
    // 1 is ignored.
    if (generation != generation_) return;
    mapping_ = answer;
    if (hooks_.mappingChanged) hooks_.mappingChanged(answer);
}

void RouterSession::ClosePort() {
    if (!wanted_) return;
    renew_.Stop();
    const std::uint16_t port = *wanted_;
    wanted_.reset();
    // The removal carries the new generation, so it is reported unless another OpenPort comes
    // first.
    const std::uint64_t generation = ++generation_;
    Router* router = router_.get();
    std::weak_ptr<RouterSession*> self = self_;
    EventLoop* loop = &loop_;
    Submit([router, self, loop, port, generation] {
        router->Unmap();
        MappingAnswer answer;
        answer.outcome = MappingAnswer::Outcome::Removed;
        answer.port = port;
        loop->Post([self, generation, answer]() mutable {
            if (const auto session = self.lock())
                (*session)->Answered(generation, std::move(answer));
        });
    });
}

}  // namespace tarnbrook
