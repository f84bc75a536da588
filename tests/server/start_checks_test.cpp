#include "server/start_checks.h"

#include <gtest/gtest.h>

namespace tarnbrook {
namespace {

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

TEST(FormatAccessLine, EscapesWhatCouldBreakTheLine) {
    EXPECT_EQ(FormatAccessLine("127.0.0.1", "GET", "/a b", 200, 12),
              "127.0.0.1 \"GET /a b\" 200 12");
    EXPECT_EQ(FormatAccessLine("::1", "GET", "/x\r\nforged 200\x1b[0m\"\\", 404, 0),
              "::1 \"GET /x\\x0D\\x0Aforged 200\\x1B[0m\\x22\\x5C\" 404 0");
}

}  // namespace
}  // namespace tarnbrook
