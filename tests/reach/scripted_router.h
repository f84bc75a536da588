// A router that answers from a script and records each call, in order; its
// calls run on the session's worker thread.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "reach/router_client.h"

namespace tarnbrook::testing {

class ScriptedRouter final : public Router {
  public:
    // Shared with the test, which outlives the router the session owns.
    struct Script {
        // Guards calls and thread, which Add writes from the worker thread while the test reads
        // them through Calls.
        std::mutex mutex;
        std::vector<std::string> calls;
        // Id of the thread that made the latest recorded call; each Add overwrites it, so it shows
        // where the last call ran, not every call.
        std::thread::id thread;
        // Atomic because the test may change it while Map reads it on the worker thread without
        // taking the mutex.
        std::atomic<int> mapDelayMs{0};
        RouterLookup lookup{RouterProtocol::NatPmp, "100.64.7.7"};
        MappingAnswer::Outcome outcome = MappingAnswer::Outcome::Mapped;
        std::string externalAddress = "203.0.113.7";

        void Add(std::string call) {
            std::lock_guard lock(mutex);
            calls.push_back(std::move(call));
            thread = std::this_thread::get_id();
        }
        // Returns a copy taken under the lock, so the test never iterates the vector while the
        // worker appends.
        std::vector<std::string> Calls() {
            std::lock_guard lock(mutex);
            return calls;
        }
    };

    explicit ScriptedRouter(std::shared_ptr<Script> script) : script_(std::move(script)) {}

    RouterLookup LookUp() override {
        script_->Add("lookup");
        return script_->lookup;
    }
    MappingAnswer Map(std::uint16_t port, unsigned lease) override {
        // The delay comes before the call is recorded, so a "map" entry appears in calls only
        // after mapDelayMs has passed.
        std::this_thread::sleep_for(std::chrono::milliseconds(script_->mapDelayMs.load()));
        script_->Add("map " + std::to_string(port) + " " + std::to_string(lease));
        MappingAnswer answer;
        answer.outcome = script_->outcome;
        // The answer's protocol is always Upnp, whatever lookup reports.
        answer.protocol = RouterProtocol::Upnp;
        // The mapping echoes the asked port as the external one, e.g. Map(8080, 3600) answers 8080
        // on both sides.
        answer.port = answer.externalPort = port;
        answer.externalAddress = script_->externalAddress;
        answer.leaseSeconds = lease;
        // Only a Refused outcome carries a code and reason; any other outcome leaves them at their
        // defaults.
        if (answer.outcome == MappingAnswer::Outcome::Refused) {
            answer.code = 718;
            answer.reason = "ConflictInMappingEntry";
        }
        return answer;
    }
    void Unmap() override { script_->Add("unmap"); }

  private:
    std::shared_ptr<Script> script_;
};

}  // namespace tarnbrook::testing
