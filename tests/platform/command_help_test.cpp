// The --help text made from a table of options.
#include "platform/command_help.h"

#include <gtest/gtest.h>

namespace tarnbrook {
namespace {

// Lines are broken at spaces so that the indent plus the text fits the width: with width 9 and a
// two-space indent, "  one two" is exactly 9. A word longer than the width stands alone on its
// line. A blank line keeps paragraphs apart, and runs of spaces collapse to one. Empty text gives
// no output at all.
TEST(CommandHelpTest, WordsWrapAtTheWidthAndParagraphsStayApart) {
    const struct {
        const char* text;
        std::size_t width;
        const char* indent;
        const char* wrapped;
    } cases[] = {
        {"one two three", 80, "", "one two three\n"},
        {"one two three", 7, "", "one two\nthree\n"},
        {"one two three", 9, "  ", "  one two\n  three\n"},
        {"unbreakable word", 4, "", "unbreakable\nword\n"},
        {"first\n\nsecond  line", 80, "", "first\n\nsecond line\n"},
        {"", 80, "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WrapWords(c.text, c.width, c.indent), c.wrapped) << c.text;
}

// The default is appended in parentheses only when it is non-empty. An option with an empty value
// name shows its name alone.
TEST(CommandHelpTest, ExplanationCarriesItsDefault) {
    const struct {
        CommandOption option;
        const char* head;
        const char* explanation;
    } cases[] = {
        {{"--port", "N", "the port", "8080"}, "--port N", "the port (default: 8080)"},
        {{"--open-port", "", "open it", ""}, "--open-port", "open it"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OptionWithValue(c.option), c.head);
        EXPECT_EQ(ExplanationWithDefault(c.option), c.explanation);
    }
}

// Option heads are padded so that the explanations start at column 24. A head too long for that
// column gets a line of its own, and its explanation starts on the next line at the same column.
// The first explanation line stops at 77 columns, because adding " it" would reach 80. The
// -h/--help and --version lines always come last.
TEST(CommandHelpTest, HelpHasUsageSummaryAndEveryOption) {
    constexpr CommandOption options[] = {
        {"--port", "N", "the port visitors connect to", "8080"},
        {"--a-rather-long-option-name", "DIR",
         "an explanation long enough to need a second line when it is printed beside the name",
         "none"},
    };
    const CommandDescription command = {"demo run", "[TEXT]", "Runs the demo.", "More.\n\nMore.",
                                        options};
    EXPECT_EQ(HelpText(command),
              "usage: demo run [--port N] [--a-rather-long-option-name DIR] [TEXT]\n"
              "\n"
              "Runs the demo.\n"
              "\n"
              "More.\n"
              "\n"
              "More.\n"
              "\n"
              "options:\n"
              "  --port N              the port visitors connect to (default: 8080)\n"
              "  --a-rather-long-option-name DIR\n"
              "                        an explanation long enough to need a second line when\n"
              "                        it is printed beside the name (default: none)\n"
              "  -h, --help            print this help and exit\n"
              "  --version             print the version and exit\n");
}

// Usage breaks only between bracketed groups, so "[--style classic|modern]" is never split.
// Continuation lines are indented by the width of "usage: tarnbrook serve ", which is 23 columns.
// A command with no options and no operands gives just the one line.
TEST(CommandHelpTest, UsageBreaksBetweenOptionsOnly) {
    constexpr CommandOption options[] = {
        {"--home", "DIR", "", ""},
        {"--port", "N", "", ""},
        {"--root", "DIR", "", ""},
        {"--pace", "N", "", ""},
        {"--style", "classic|modern", "", ""},
        {"--open-port", "", "", ""},
        {"--trusted-proxy", "ADDR", "", ""},
    };
    const CommandDescription command = {"tarnbrook serve", "", "", "", options};
    EXPECT_EQ(UsageLines(command),
              "usage: tarnbrook serve [--home DIR] [--port N] [--root DIR] [--pace N]\n"
              "                       [--style classic|modern] [--open-port]\n"
              "                       [--trusted-proxy ADDR]\n");
    EXPECT_EQ(UsageLines({"message", "", "", "", {}}), "usage: message\n");
}

}  // namespace
}  // namespace tarnbrook
