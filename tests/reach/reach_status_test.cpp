/*
 * Checks the texts built from router answers. LookupStatusText says whether the external address
 * lets the share be reached. MappingStatusText gives one line for each mapping outcome.
 * InternetEntry gives an Internet URL only for a successful mapping with a public address. The
 * lookup cases check only that key phrases appear in the text.
 */
#include "reach/reach_status.h"

#include <gtest/gtest.h>

namespace tarnbrook {
namespace {

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(ReachStatusTest, LookupSaysWhetherTheShareCanBeReached) {
    const struct {
        RouterLookup lookup;
        std::vector<std::string> parts;
    } cases[] = {
        {{RouterProtocol::Upnp, "203.0.113.7"}, {"203.0.113.7", "UPnP"}},
        {{RouterProtocol::NatPmp, "198.51.100.4"}, {"198.51.100.4", "NAT-PMP"}},
        {{RouterProtocol::Upnp, "100.64.1.2"},
         {"100.64.1.2", "shared by your Internet provider", "carrier-grade NAT",
          "cannot be reached from the Internet"}},
        {{RouterProtocol::NatPmp, "192.168.178.1"},
         {"192.168.178.1", "private address", "cannot be reached"}},
        {{RouterProtocol::Upnp, ""}, {"gives no Internet address"}},
        {{RouterProtocol::Upnp, "0.0.0.0"}, {"gives no Internet address"}},
        {{RouterProtocol::None, ""}, {"No router answered", "unknown"}},
    };
    for (const auto& c : cases) {
        const std::string text = LookupStatusText(c.lookup);
        for (const auto& part : c.parts) EXPECT_TRUE(Has(text, part)) << text << " / " << part;
    }
}

TEST(ReachStatusTest, MappingStatusLinesAndTheInternetEntry) {
    using O = MappingAnswer::Outcome;
    // The internal port is always 8080, and the external port defaults to the same value; only the
    // NAT-PMP case changes it.
    const auto answer = [](O outcome, RouterProtocol protocol, std::string address,
                           std::uint16_t external = 8080) {
        MappingAnswer a;
        a.outcome = outcome;
        a.protocol = protocol;
        a.port = 8080;
        a.externalPort = external;
        a.externalAddress = std::move(address);
        return a;
    };
    MappingAnswer refused = answer(O::Refused, RouterProtocol::Upnp, "");
    // The router's code and reason appear in the line as "error 718 (ConflictInMappingEntry)".
    refused.code = 718;
    refused.reason = "ConflictInMappingEntry";
    MappingAnswer renewed = answer(O::Mapped, RouterProtocol::Upnp, "203.0.113.7");
    // A renewal adds ", renewed" to the line but leaves the Internet entry the same.
    renewed.renewal = true;
    // With external port 80, the line says "as port 80" and both the URL and the entry leave out
    // ":80". The entry never has a trailing slash, and only the Mapped outcome gives one.
    const struct {
        MappingAnswer answer;
        const char* line;
        std::optional<std::string> entry;
    } cases[] = {
        {answer(O::Mapped, RouterProtocol::Upnp, "203.0.113.7"),
         "Port 8080 is open on the router (UPnP): http://203.0.113.7:8080/",
         "http://203.0.113.7:8080 (Internet)"},
        {renewed, "Port 8080 is open on the router (UPnP), renewed: http://203.0.113.7:8080/",
         "http://203.0.113.7:8080 (Internet)"},
        {answer(O::Mapped, RouterProtocol::NatPmp, "203.0.113.7", 80),
         "Port 8080 is open on the router (NAT-PMP) as port 80: http://203.0.113.7/",
         "http://203.0.113.7 (Internet)"},
        {refused,
         "The router (UPnP) refused to open port 8080: error 718 (ConflictInMappingEntry).",
         std::nullopt},
        {answer(O::NoRouter, RouterProtocol::None, ""),
         "No router found to open port 8080 (neither UPnP nor NAT-PMP answered).", std::nullopt},
        {answer(O::Removed, RouterProtocol::None, ""), "Port 8080 is closed on the router again.",
         std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MappingStatusText(c.answer), c.line);
        EXPECT_EQ(InternetEntry(c.answer), c.entry) << c.line;
    }
}

TEST(ReachStatusTest, AMappingBehindASharedOrPrivateAddressIsNoInternetUrl) {
    // For a shared, private, empty or zero address, the line still reports the open port but gives
    // no URL, and no Internet entry is made.
    for (const char* address : {"100.64.0.9", "10.0.0.1", "172.20.1.1", "", "0.0.0.0"}) {
        MappingAnswer mapped;
        mapped.outcome = MappingAnswer::Outcome::Mapped;
        mapped.protocol = RouterProtocol::Upnp;
        mapped.port = mapped.externalPort = 8080;
        mapped.externalAddress = address;
        const std::string line = MappingStatusText(mapped);
        EXPECT_TRUE(Has(line, "Port 8080 is open on the router (UPnP). ")) << line;
        EXPECT_FALSE(Has(line, "http://")) << line;
        EXPECT_FALSE(InternetEntry(mapped)) << address;
    }
}

}  // namespace
}  // namespace tarnbrook
