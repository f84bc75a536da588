/*
 * Tests the IPv6 helpers. ClassifyIpv6 sorts address text into kinds. ParseIfInet6Line reads one
 * line of the kernel's /proc/net/if_inet6 format into compressed text and flags.
 * ShareableIpv6Addresses keeps only the addresses worth showing and puts them in order.
 * ReadIpv6Addresses reads a whole file and skips lines it cannot parse.
 */
#include "reach/ipv6_addresses.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_folder.h"

namespace tarnbrook {
namespace {

TEST(Ipv6AddressesTest, KindOfEachAddress) {
    // Global covers 2000 to 3fff, so 4000::1 is Other. Unique local covers fc00 and fd00, and
    // link-local covers fe80 to febf. Multicast, the unspecified address, IPv4-mapped and plain
    // IPv4 text all give Other.
    const std::pair<const char*, Ipv6Kind> cases[] = {
        {"2001:db8::1", Ipv6Kind::Global},
        {"2a02:8070:1:2::5", Ipv6Kind::Global},
        {"3fff:ffff::1", Ipv6Kind::Global},
        {"4000::1", Ipv6Kind::Other},
        {"fd12:3456::1", Ipv6Kind::UniqueLocal},
        {"fc00::1", Ipv6Kind::UniqueLocal},
        {"fe80::1", Ipv6Kind::LinkLocal},
        {"febf::1", Ipv6Kind::LinkLocal},
        {"fec0::1", Ipv6Kind::Other},
        {"::1", Ipv6Kind::Loopback},
        {"::", Ipv6Kind::Other},
        {"ff02::1", Ipv6Kind::Other},
        {"::ffff:192.168.0.2", Ipv6Kind::Other},
        {"192.168.0.2", Ipv6Kind::Other},
        {"", Ipv6Kind::Other},
    };
    for (const auto& [text, kind] : cases) EXPECT_EQ(ClassifyIpv6(text), kind) << text;
}

TEST(Ipv6AddressesTest, ProcLinesGiveTheCompressedAddressAndItsFlags) {
    // The fields are 32 hex digits of address, three more hex fields, the flags in hex, and the
    // interface name. The text is compressed: the longest zero run becomes "::", leading zeros are
    // dropped, and upper-case input comes out lower case. A line is rejected for 31 digits, a
    // non-hex digit, no name, or flags that are not hex.
    const struct {
        const char* line;
        std::optional<Ipv6Address> parsed;
    } cases[] = {
        {"20010db8000000000000000000000001 02 40 00 80     eth0", Ipv6Address{"2001:db8::1", 0x80}},
        {"2a0280700001000215d3c4fffe1a2b3c 03 40 00 01    wlan0",
         Ipv6Address{"2a02:8070:1:2:15d3:c4ff:fe1a:2b3c", 0x01}},
        {"fe80000000000000021122fffe334455 02 40 20 80 eth0",
         Ipv6Address{"fe80::211:22ff:fe33:4455", 0x80}},
        {"00000000000000000000000000000001 01 80 10 80       lo", Ipv6Address{"::1", 0x80}},
        {"20010DB8000000000000000000000001 02 40 00 a1 eth0", Ipv6Address{"2001:db8::1", 0xa1}},
        {"20010db800000000000000000000001 02 40 00 80 eth0", std::nullopt},  // 31 digits
        {"20010db80000000000000000000000zz 02 40 00 80 eth0", std::nullopt},
        {"20010db8000000000000000000000001 02 40 00 80", std::nullopt},  // no name
        {"20010db8000000000000000000000001 02 40 00 -1 eth0", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseIfInet6Line(c.line);
        ASSERT_EQ(parsed.has_value(), c.parsed.has_value()) << c.line;
        if (!parsed) continue;
        EXPECT_EQ(parsed->text, c.parsed->text) << c.line;
        EXPECT_EQ(parsed->flags, c.parsed->flags) << c.line;
    }
}

std::vector<std::string> Texts(const std::vector<ShareableIpv6>& addresses) {
    std::vector<std::string> texts;
    // " local" marks unique-local entries, so a single vector comparison checks both the text and
    // the flag.
    for (const auto& a : addresses) texts.push_back(a.text + (a.local ? " local" : ""));
    return texts;
}

TEST(Ipv6AddressesTest, StableGlobalFirstThenTemporaryThenDeprecatedThenUniqueLocal) {
    const std::vector<Ipv6Address> addresses{
        {"fd00::5", 0x80},
        {"2001:db8::aaaa", kIpv6Temporary},
        {"fe80::1", 0x80},
        {"2001:db8::1", 0x80},
        {"::1", 0x80},
        {"2001:db8::dead", kIpv6Deprecated | kIpv6Temporary},
        {"2001:db8::bbbb", kIpv6Temporary},
        {"2001:db8::2", 0},
        {"2001:db8::7", kIpv6Tentative},  // not usable yet
        {"2001:db8::8", kIpv6DadFailed},  // another host holds it
        {"fd00::6", kIpv6Deprecated},
        {"2001:db8::1", 0x80},  // on a second interface: once
        {"2001:db8::9", kIpv6Deprecated},
        {"fd00::7", kIpv6Temporary},
        {"ff02::1", 0},
    };
    // Traced, the expected order is: stable globals (::1, ::2), then temporary (aaaa, bbbb), then
    // deprecated (::9, and ::dead, which is deprecated even though it is also temporary), then
    // unique local in the same stable, temporary, deprecated order. Tentative and DAD-failed
    // addresses, link-local, loopback and multicast are dropped, and the repeated 2001:db8::1
    // appears once.
    EXPECT_EQ(Texts(ShareableIpv6Addresses(addresses)),
              (std::vector<std::string>{"2001:db8::1", "2001:db8::2", "2001:db8::aaaa",
                                        "2001:db8::bbbb", "2001:db8::9", "2001:db8::dead",
                                        "fd00::5 local", "fd00::7 local", "fd00::6 local"}));
    // Link-local and loopback alone leave nothing to share.
    EXPECT_TRUE(ShareableIpv6Addresses({{"fe80::1", 0x80}, {"::1", 0x80}}).empty());
}

TEST(Ipv6AddressesTest, ReadsTheKernelsListAndSkipsWhatItCannotRead) {
    testing::TempFolder folder;
    {
        // The inner scope closes the stream, so the file is written out before it is read.
        std::ofstream file(folder.PathOf("if_inet6"));
        file << "00000000000000000000000000000001 01 80 10 80       lo\n"
                "garbage line\n"
                "20010db8000000000000000000000001 02 40 00 80     eth0\n";
    }
    const auto read = ReadIpv6Addresses(folder.PathOf("if_inet6"));
    // The garbage line is skipped, leaving two entries; read[1] being eth0's address shows that
    // file order is kept.
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1].text, "2001:db8::1");
    // A missing file gives an empty list.
    EXPECT_TRUE(ReadIpv6Addresses(folder.PathOf("missing")).empty());
}

}  // namespace
}  // namespace tarnbrook
