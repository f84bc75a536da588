/*
 * Talks to the router with UPnP first and NAT-PMP as the fallback. FindIgd discovers an Internet
 * gateway device once and keeps it in igd_, while each NAT-PMP exchange opens its own NatPmp
 * handle. LookUp asks for the Internet address, and Map opens the service's TCP port and records
 * it in held_. Unmap, also run by the destructor, removes the recorded mapping. The calls block on
 * network round trips of up to a few seconds.
 */
#include "reach/router_client.h"

#include <arpa/inet.h>
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>
// The library has the error texts; its header shows them only on request.
#define ENABLE_STRNATPMPERR
#include <natpmp.h>
#include <sys/select.h>

#include <string>

namespace tarnbrook {
namespace {

// A router that answers nothing is given up after this long per protocol.
constexpr int kDiscoveryMs = 2000;
// The total time for one NAT-PMP request with its retries, after which Answer gives up with
// NATPMP_ERR_NOGATEWAYSUPPORT.
constexpr auto kNatPmpWait = std::chrono::milliseconds(3000);
// UPnP error 725: the router takes only mappings without a lease.
constexpr int kOnlyPermanentLeases = 725;

// A NAT-PMP exchange with the default gateway, closed when it ends.
class NatPmp {
  public:
    // A failed open leaves Open false and nothing to close.
    NatPmp() { open_ = ::initnatpmp(&handle_, 0, 0) == 0; }
    ~NatPmp() {
        if (open_) ::closenatpmp(&handle_);
    }
    NatPmp(const NatPmp&) = delete;
    NatPmp& operator=(const NatPmp&) = delete;

    bool Open() const { return open_; }
    natpmp_t* Handle() { return &handle_; }

    // Waits for the answer to the request just sent, retrying as the protocol
    // says but no longer than kNatPmpWait in all; the library's result code.
    int Answer(natpmpresp_t* response) {
        const auto deadline = std::chrono::steady_clock::now() + kNatPmpWait;
        for (;;) {
            timeval timeout{};
            ::getnatpmprequesttimeout(&handle_, &timeout);
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                deadline - std::chrono::steady_clock::now());
            // Running out of time reports a gateway without NAT-PMP, which NoNatPmpRouter counts
            // as no router.
            if (left.count() <= 0) return NATPMP_ERR_NOGATEWAYSUPPORT;
            const long long wanted = timeout.tv_sec * 1000000LL + timeout.tv_usec;
            // The wait is the library's retry timeout cut to the time left: if it asks for 250 ms
            // and 100 ms remain, the wait is 100 ms.
            const long long waited = std::min<long long>(wanted, left.count());
            timeout.tv_sec = waited / 1000000;
            timeout.tv_usec = waited % 1000000;
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(handle_.s, &readable);
            ::select(handle_.s + 1, &readable, nullptr, nullptr, &timeout);
            // select's result is not checked; this read decides whether an answer came or a retry
            // is due.
            const int r = ::readnatpmpresponseorretry(&handle_, response);
            // NATPMP_TRYAGAIN means no answer yet, and the loop waits again for the library's next
            // retry.
            if (r != NATPMP_TRYAGAIN) return r;
        }
    }

  private:
    natpmp_t handle_{};
    bool open_ = false;
};

std::string Dotted(in_addr address) {
    char text[16] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// A NAT-PMP result code that means the gateway does not speak the protocol.
bool NoNatPmpRouter(int code) {
    // These are gateway, socket, send and receive failures; other negative codes come from a
    // router that answered and are treated as refusals.
    return code == NATPMP_ERR_NOGATEWAYSUPPORT || code == NATPMP_ERR_CANNOTGETGATEWAY ||
           code == NATPMP_ERR_RECVFROM || code == NATPMP_ERR_SENDERR ||
           code == NATPMP_ERR_CONNECTERR || code == NATPMP_ERR_SOCKETERROR ||
           code == NATPMP_ERR_UNSUPPORTEDVERSION;
}

}  // namespace

struct RouterClient::Igd {
    UPNPUrls urls{};
    IGDdatas data{};
    char lanAddress[64] = {};
    // urls is filled by UPNP_GetValidIGD and freed here when the Igd goes.
    ~Igd() { ::FreeUPNPUrls(&urls); }

    std::string ExternalAddress() {
        char address[40] = {};
        if (::UPNP_GetExternalIPAddress(urls.controlURL, data.first.servicetype, address) !=
            UPNPCOMMAND_SUCCESS) {
            // On failure the address is empty, which UnreachableReason treats as none given.
            return {};
        }
        return address;
    }
};

RouterClient::RouterClient() = default;

RouterClient::~RouterClient() {
    Unmap();
}

RouterClient::Igd* RouterClient::FindIgd() {
    // After one search that got an answer the result is kept, null included: if the devices that
    // answered hold no usable gateway, later calls go straight to NAT-PMP.
    if (igdSearched_) return igd_.get();
    int error = 0;
    // Discovery waits kDiscoveryMs for answers over IPv4 multicast with a TTL of 2.
    std::unique_ptr<UPNPDev, void (*)(UPNPDev*)> devices(
        ::upnpDiscover(kDiscoveryMs, nullptr, nullptr, UPNP_LOCAL_PORT_ANY, 0, 2, &error),
        ::freeUPNPDevlist);
    // A router that does not answer now is searched for again at the next call.
    if (!devices) return nullptr;
    igdSearched_ = true;
    auto igd = std::make_unique<Igd>();
    const int found = ::UPNP_GetValidIGD(devices.get(), &igd->urls, &igd->data, igd->lanAddress,
                                         sizeof igd->lanAddress);
    // 1: connected to the Internet; 2: it says it is not, but it may still map.
    if (found == 1 || found == 2) igd_ = std::move(igd);
    return igd_.get();
}

std::optional<RouterLookup> RouterClient::NatPmpLookUp() {
    NatPmp natpmp;
    if (!natpmp.Open() || ::sendpublicaddressrequest(natpmp.Handle()) < 0) return std::nullopt;
    natpmpresp_t response{};
    const int r = natpmp.Answer(&response);
    // A router that answered with an error still counts: the look-up names NAT-PMP with no
    // address.
    if (NoNatPmpRouter(r)) return std::nullopt;
    RouterLookup lookup{RouterProtocol::NatPmp, {}};
    if (r >= 0) lookup.externalAddress = Dotted(response.pnu.publicaddress.addr);
    return lookup;
}

RouterLookup RouterClient::LookUp() {
    // A UPnP gateway is used even when it gives no address; NAT-PMP is asked only when there is no
    // gateway.
    if (Igd* igd = FindIgd()) return {RouterProtocol::Upnp, igd->ExternalAddress()};
    return NatPmpLookUp().value_or(RouterLookup{});
}

MappingAnswer RouterClient::Map(std::uint16_t port, unsigned leaseSeconds) {
    MappingAnswer answer;
    answer.port = port;
    // UPnP maps the same external port; only NAT-PMP may change it below.
    answer.externalPort = port;
    if (Igd* igd = FindIgd()) {
        answer.protocol = RouterProtocol::Upnp;
        const std::string portText = std::to_string(port);
        const auto add = [&](unsigned lease) {
            const std::string leaseText = std::to_string(lease);
            return ::UPNP_AddPortMapping(igd->urls.controlURL, igd->data.first.servicetype,
                                         portText.c_str(), portText.c_str(), igd->lanAddress,
                                         kMappingDescription, "TCP", nullptr, leaseText.c_str());
        };
        answer.leaseSeconds = leaseSeconds;
        int r = add(leaseSeconds);
        // With 725 the mapping is asked for again without a lease, and the answer reports a lease
        // of 0, kept until removed.
        if (r == kOnlyPermanentLeases) {
            answer.leaseSeconds = 0;
            r = add(0);
        }
        if (r != UPNPCOMMAND_SUCCESS) {
            answer.outcome = MappingAnswer::Outcome::Refused;
            answer.code = r;
            if (const char* reason = ::strupnperror(r)) answer.reason = reason;
            return answer;
        }
        answer.outcome = MappingAnswer::Outcome::Mapped;
        // The address is fetched after mapping, so a Mapped answer may still carry an empty one.
        answer.externalAddress = igd->ExternalAddress();
        // held_ records only the latest mapping, and Unmap removes only what it names.
        held_ = Held{RouterProtocol::Upnp, port, port};
        return answer;
    }
    NatPmp natpmp;
    if (!natpmp.Open()) return answer;
    natpmpresp_t response{};
    // The address request both learns the address and shows whether a NAT-PMP router is there;
    // until protocol is set the answer reads NoRouter.
    if (::sendpublicaddressrequest(natpmp.Handle()) < 0) return answer;
    int r = natpmp.Answer(&response);
    if (NoNatPmpRouter(r)) return answer;
    answer.protocol = RouterProtocol::NatPmp;
    if (r >= 0) answer.externalAddress = Dotted(response.pnu.publicaddress.addr);
    if (::sendnewportmappingrequest(natpmp.Handle(), NATPMP_PROTOCOL_TCP, port, port,
                                    leaseSeconds) < 0) {
        return answer;
    }
    r = natpmp.Answer(&response);
    if (r < 0) {
        answer.outcome =
            NoNatPmpRouter(r) ? MappingAnswer::Outcome::NoRouter : MappingAnswer::Outcome::Refused;
        answer.code = r;
        if (const char* reason = ::strnatpmperr(r)) answer.reason = reason;
        return answer;
    }
    answer.outcome = MappingAnswer::Outcome::Mapped;
    answer.externalPort = response.pnu.newportmapping.mappedpublicport;
    // The router chooses the public port and lifetime, so both come from its answer.
    answer.leaseSeconds = response.pnu.newportmapping.lifetime;
    held_ = Held{RouterProtocol::NatPmp, port, answer.externalPort};
    return answer;
}

void RouterClient::Unmap() {
    if (!held_) return;
    const Held held = *held_;
    // held_ is cleared first, so a removal that fails is not tried again.
    held_.reset();
    if (held.protocol == RouterProtocol::Upnp) {
        if (Igd* igd = FindIgd()) {
            // For UPnP the external port equals the service's port.
            const std::string portText = std::to_string(held.externalPort);
            ::UPNP_DeletePortMapping(igd->urls.controlURL, igd->data.first.servicetype,
                                     portText.c_str(), "TCP", nullptr);
        }
        return;
    }
    NatPmp natpmp;
    if (!natpmp.Open()) return;
    // A lifetime of 0 removes the mapping of this private port.
    if (::sendnewportmappingrequest(natpmp.Handle(), NATPMP_PROTOCOL_TCP, held.port, 0, 0) < 0) {
        return;
    }
    natpmpresp_t response{};
    // The answer is awaited so the request gets its retries; its result is ignored.
    natpmp.Answer(&response);
}

}  // namespace tarnbrook
