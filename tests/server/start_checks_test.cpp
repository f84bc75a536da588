/*
 * Tests the checks and texts used when the server starts. These cover reading the port box, the
 * allowed port range, the messages shown when a start fails, the search for a free port to offer
 * instead, and the escaping of access-log lines. Each test runs a free function over a table of
 * inputs and expected results, and NearestFreePort is handed a probe function, so no socket is
 * opened.
 */
#include "server/start_checks.h"

#include <gtest/gtest.h>

#include <set>

namespace tarnbrook {
namespace {

// Halves round to the even number: 80.5 gives 80 and 81.5 gives 82, so ".5" gives 0. A leading
// blank is skipped, text with no leading number gives 0, and values out of range such as 65536 and
// -5 are returned as read, for PortInRange to judge.
TEST(PortBoxValue, ReadsTheLeadingNumberRounded) {
    const struct {
        const char* text;
        long long value;
    } cases[] = {
        {"8080", 8080}, {"8080.7", 8081}, {"8080abc", 8080}, {"80.5", 80},  // ties to even
        {"81.5", 82},   {"0", 0},         {"-5", -5},        {"65536", 65536},
        {"abc", 0},     {"", 0},          {" 81", 81},       {".5", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(PortBoxValue(c.text), c.value) << c.text;
}

// Both ends, 1 and 65535, are inside the range.
TEST(PortInRange, OneTo65535) {
    EXPECT_FALSE(PortInRange(0));
    EXPECT_TRUE(PortInRange(1));
    EXPECT_TRUE(PortInRange(65535));
    EXPECT_FALSE(PortInRange(65536));
    EXPECT_FALSE(PortInRange(-5));
}

TEST(StartMessages, AreTheOwnersTexts) {
    EXPECT_EQ(TrimBlanks("  /srv/share  "), "/srv/share");
    EXPECT_EQ(FolderNotAccessibleMessage("/nowhere"), "/nowhere is not accessible.");
    EXPECT_EQ(PortBusyQuestion("80"),
              "Port number 80 is being used by other program. Do you want to try another port "
              "number?");
}

// The offered port is the one a Yes answer would take; with none on offer, the text asks for a
// port to be typed instead. The box text decides the "not a port number" wording even when the
// result says PortInUse. CannotListen keeps its one text whatever is offered, and Started gives an
// empty text.
TEST(StartMessages, NameTheTrueCauseAndOfferAPort) {
    const struct {
        StartResult result;
        const char* portBox;
        std::optional<std::uint16_t> offered;
        const char* text;
    } cases[] = {
        // In use: the question as it always was; the offered port is what Yes takes.
        {StartResult::PortInUse, "8080", 8081,
         "Port number 8080 is being used by other program. Do you want to try another port "
         "number?"},
        {StartResult::PortNeedsPrivileges, "80", 1024,
         "Port number 80 needs privileges on Linux: an ordinary user may open ports from 1024 "
         "up. Do you want to start on port 1024, which is free?"},
        {StartResult::PortNeedsPrivileges, "443", std::nullopt,
         "Port number 443 needs privileges on Linux: an ordinary user may open ports from 1024 "
         "up. Please type a free port number from 1024 to 65535."},
        // A number that is no port is never said to be in use.
        {StartResult::PortInUse, "0", 1024,
         "Port number 0 is not a port number: ports go from 1 to 65535. Do you want to start "
         "on port 1024, which is free?"},
        {StartResult::PortInUse, "70000", 65535,
         "Port number 70000 is not a port number: ports go from 1 to 65535. Do you want to "
         "start on port 65535, which is free?"},
        {StartResult::PortInUse, "-5", std::nullopt,
         "Port number -5 is not a port number: ports go from 1 to 65535. Please type a free "
         "port number from 1024 to 65535."},
        {StartResult::CannotListen, "8081", 8082,
         "Can not start service, please change the port number and try again"},
        {StartResult::Started, "8080", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StartFailureText(c.result, c.portBox, "/srv/", c.offered), c.text) << c.portBox;
    }
    // Only PortInUse and PortNeedsPrivileges offer a port.
    EXPECT_TRUE(StartFailureOffersPort(StartResult::PortInUse));
    EXPECT_TRUE(StartFailureOffersPort(StartResult::PortNeedsPrivileges));
    EXPECT_FALSE(StartFailureOffersPort(StartResult::FolderMissing));
    EXPECT_FALSE(StartFailureOffersPort(StartResult::CannotListen));
}

TEST(NearestFreePort, SearchesUpFromTheWantedPortAndNeverBelow1024) {
    // Builds a probe that reports free exactly the ports in the set.
    const auto only = [](std::set<int> free) {
        return [free](std::uint16_t port) { return free.count(port) > 0; };
    };
    // From 81 the search starts at 1024, so 80 and 1023 are never offered. From 8081, 8083 above
    // wins over 8080 below, and 8080 is taken only when nothing is free upward. From 70001 the
    // search runs downward from 65535, reaching 65534.
    const struct {
        long long from;
        std::set<int> free;
        std::optional<std::uint16_t> offered;
    } cases[] = {
        {81, {80, 1023, 1024, 8080}, 1024},  // a privileged port leads to 1024 and up
        {81, {80, 1023, 1025, 8080}, 1025},
        {1, {8080}, 8080},
        {8081, {8080, 8083, 9000}, 8083},  // upward first ...
        {8081, {1500, 8080}, 8080},        // ... then the nearest below
        {70001, {1024, 65534}, 65534},     // past the last port: downward from it
        {65535, {65535}, 65535},
        {-4, {1024}, 1024},
        {8081, {80, 1023}, std::nullopt},  // only privileged ports are free
        {8081, {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NearestFreePort(c.from, only(c.free)), c.offered) << c.from;

    // The search stops at the first free port.
    int probes = 0;
    // The probe counts its calls and reports the first port free, so exactly one probe is made.
    EXPECT_EQ(NearestFreePort(2000, [&](std::uint16_t) { return ++probes > 0; }), 2000);
    EXPECT_EQ(probes, 1);
}

// A space in the path stays, while CR, LF, ESC, the double quote and the backslash each become \x
// and two capital hex digits, so a request cannot end the line or forge a field.
TEST(FormatAccessLine, EscapesWhatCouldBreakTheLine) {
    EXPECT_EQ(FormatAccessLine("127.0.0.1", "GET", "/a b", 200, 12),
              "127.0.0.1 \"GET /a b\" 200 12");
    EXPECT_EQ(FormatAccessLine("::1", "GET", "/x\r\nforged 200\x1b[0m\"\\", 404, 0),
              "::1 \"GET /x\\x0D\\x0Aforged 200\\x1B[0m\\x22\\x5C\" 404 0");
}

}  // namespace
}  // namespace tarnbrook
