// The client address behind a trusted proxy, and addresses compared as addresses.
#include "server/http/forwarded_for.h"

#include <gtest/gtest.h>

namespace tarnbrook {
namespace {

// The client is the last comma-separated element after spaces and tabs are trimmed, and earlier
// elements are ignored even when they are not addresses. The result is normalized: IPv6 is
// lowercased, brackets are dropped, and mapped IPv4 comes back as plain IPv4. If the last element
// is empty, a name, carries a port or is out of range, the result is nullopt.
TEST(ForwardedForTest, LastElementIsTheClient) {
    const struct {
        const char* value;
        std::optional<std::string> client;
    } cases[] = {
        {"203.0.113.7", "203.0.113.7"},
        {"198.51.100.1, 203.0.113.7", "203.0.113.7"},
        {"spoofed,203.0.113.7", "203.0.113.7"},
        {" 10.0.0.1 ,\t203.0.113.7\t", "203.0.113.7"},
        {"2001:DB8::1", "2001:db8::1"},
        {"[2001:db8::1]", "2001:db8::1"},
        {"::ffff:203.0.113.7", "203.0.113.7"},
        // Malformed: the peer's own address is kept.
        {"", std::nullopt},
        {"203.0.113.7,", std::nullopt},
        {"203.0.113.7, unknown", std::nullopt},
        {"203.0.113.7:5000", std::nullopt},
        {"203.0.113.300", std::nullopt},
        {"example.org", std::nullopt},
        {"203.0.113.7 10.0.0.1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ForwardedClientAddress(c.value), c.client) << c.value;
}

// Both sides are parsed as addresses before comparing, so mapped forms, brackets, case and leading
// zeros do not matter. Names and empty strings never compare equal. Each pair is checked in both
// orders.
TEST(ForwardedForTest, AddressesCompareAsAddresses) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1", true},          {"::ffff:127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "[::ffff:127.0.0.1]", true}, {"2001:db8::1", "2001:0DB8:0:0::1", true},
        {"127.0.0.1", "127.0.0.2", false},         {"::1", "127.0.0.1", false},
        {"localhost", "localhost", false},         {"", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SameAddress(c.a, c.b), c.same) << c.a << " vs " << c.b;
        EXPECT_EQ(SameAddress(c.b, c.a), c.same) << c.b << " vs " << c.a;
    }
}

}  // namespace
}  // namespace tarnbrook
