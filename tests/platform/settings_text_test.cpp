#include "platform/settings_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnbrook {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs AsPairs(const std::vector<SettingsLine>& lines) {
    Pairs pairs;
    for (const auto& line : lines) pairs.emplace_back(line.key, line.value);
    return pairs;
}

TEST(ParseSettingsLinesTest, SplitsKeysAndValues) {
    struct Case {
        std::string text;
        Pairs lines;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"PortNum=8080\r\nRootPath=/srv/share/\r\n",
         {{"portnum", "8080"}, {"rootpath", "/srv/share/"}}},
        // Keys are lower-cased but never trimmed; values are kept whole.
        {" PortNum=1\r\n", {{" portnum", "1"}}},
        {"PortNum =1\r\n", {{"portnum ", "1"}}},
        {"RootPath=/srv/a=b/\r\n", {{"rootpath", "/srv/a=b/"}}},
        {"a= b \r\n", {{"a", " b "}}},
        {"K\xC3\x89Y=v\r\n", {{"k\xC3\x89y", "v"}}},
        {"key=\r\n=value\r\n", {{"key", ""}, {"", "value"}}},
        // Lines without "=" are left out, order and duplicates are kept.
        {"[section]\r\n\r\na=1\r\nnothing\r\na=2\r\n", {{"a", "1"}, {"a", "2"}}},
        // LF alone ends a line too; only one CR before the LF is dropped.
        {"a=1\nb=2", {{"a", "1"}, {"b", "2"}}},
        {"a=1\r\r\n", {{"a", "1\r"}}},
        // A last line without LF loses its CR as well.
        {"a=1\r", {{"a", "1"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AsPairs(ParseSettingsLines(c.text)), c.lines) << "text: " << c.text;
    }
}

TEST(ParseSettingsBooleanTest, ConvertsWordsAndNumbers) {
    struct Case {
        std::string text;
        std::optional<bool> value;
    };
    const std::vector<Case> cases = {
        {"True", true},
        {"TRUE", true},
        {"true", true},
        {"False", false},
        {"fAlSe", false},
        {"0", false},
        {"1", true},
        {"-1", true},
        {"+0", false},
        {"007", true},
        {"000", false},
        {"0.0", false},
        {"0.5", true},
        {".5", true},
        // Blanks around a number are accepted, as a numeric conversion of typed text does.
        {" 1", true},
        {"1 ", true},
        {" 0 ", false},
        {"\t1", true},
        // The words must stand alone.
        {"True ", std::nullopt},
        {" false", std::nullopt},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"yes", std::nullopt},
        {"1a", std::nullopt},
        {"1 2", std::nullopt},
        {"- 1", std::nullopt},
        {"-", std::nullopt},
        {".", std::nullopt},
        {"1.2.3", std::nullopt},
        {"0x1", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseSettingsBoolean(c.text), c.value) << "text: '" << c.text << "'";
    }
}

TEST(FormatSettingsTest, WritesCrLfLinesThatReadBack) {
    EXPECT_EQ(FormatSettingsBoolean(true), "True");
    EXPECT_EQ(FormatSettingsBoolean(false), "False");
    EXPECT_EQ(ParseSettingsBoolean(FormatSettingsBoolean(false)), false);
    EXPECT_EQ(FormatSettingsLines({}), "");

    const Pairs lines = {{"Enable", "True"}, {"StartFile", "message"}, {"DisplayName", "a = b "}};
    const std::string text = FormatSettingsLines(lines);
    EXPECT_EQ(text, "Enable=True\r\nStartFile=message\r\nDisplayName=a = b \r\n");
    EXPECT_EQ(AsPairs(ParseSettingsLines(text)),
              (Pairs{{"enable", "True"}, {"startfile", "message"}, {"displayname", "a = b "}}));
}

}  // namespace
}  // namespace tarnbrook
