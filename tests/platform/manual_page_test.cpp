// Manual pages in roff, made from tables of options.
#include "platform/manual_page.h"

#include <gtest/gtest.h>

namespace tarnbrook {
namespace {

// The cases show RoffText's escapes: each hyphen becomes \-, a backslash becomes \e, and a period
// or apostrophe gets a leading \& where it starts the text or follows a newline. In those places
// roff would read the line as a request. The same characters in the middle of a line are left as
// they are.
TEST(ManualPageTest, RoffTextIsReadLiterally) {
    const struct {
        const char* text;
        const char* roff;
    } cases[] = {
        {"plain words", "plain words"}, {"--port", "\\-\\-port"},
        {"C:\\share", "C:\\eshare"},    {".hidden starts a line", "\\&.hidden starts a line"},
        {"'quoted", "\\&'quoted"},      {"a\n.b", "a\n\\&.b"},
        {"mid. 'line", "mid. 'line"},
    };
    // Streaming c.text makes a failing case name its own input.
    for (const auto& c : cases) EXPECT_EQ(RoffText(c.text), c.roff) << c.text;
}

// Two forms share one page. Each form's synopsis line is joined to the next by .br, and the
// description is split at its blank line into two paragraphs separated by .PP. Every form gets its
// own .SS section with its options as .TP items. A default is shown in parentheses only when it is
// non-empty: 8080 appears, while the empty default of --home adds nothing. The Help and version
// section comes after all the forms, although no form lists those options.
TEST(ManualPageTest, EveryFormHasItsSynopsisAndOptions) {
    static constexpr CommandOption runOptions[] = {{"--port", "N", "the port", "8080"}};
    static constexpr CommandOption windowOptions[] = {{"--home", "DIR", "the folder", ""}};
    static constexpr CommandDescription window = {"demo", "", "Opens the window.", "",
                                                  windowOptions};
    // A form whose fourth text is non-empty gets it as a second paragraph under its .SS heading
    // ("Then stops."); the window form's empty one adds nothing.
    static constexpr CommandDescription run = {"demo run", "", "Runs it.", "Then stops.",
                                               runOptions};
    static constexpr const CommandDescription* forms[] = {&window, &run};
    // The name goes upper case in the .TH line ("DEMO") and is joined to the version ("demo
    // 1.2.3") in the footer field.
    const ManualPage page = {"demo", "1.2.3", "a demo", "First.\n\nSecond.", forms, "", "other(1)"};
    EXPECT_EQ(ManualPageText(page),
              ".TH DEMO 1 \"\" \"demo 1.2.3\" \"User Commands\"\n"
              ".nh\n"
              ".ad l\n"
              ".SH NAME\n"
              "demo \\- a demo\n"
              ".SH SYNOPSIS\n"
              "\\fBdemo\\fR [\\fB\\-\\-home\\fR \\fIDIR\\fR]\n"
              ".br\n"
              "\\fBdemo run\\fR [\\fB\\-\\-port\\fR \\fIN\\fR]\n"
              ".SH DESCRIPTION\n"
              "First.\n"
              ".PP\n"
              "Second.\n"
              ".SH OPTIONS\n"
              ".SS demo\n"
              "Opens the window.\n"
              ".TP\n"
              "\\fB\\-\\-home\\fR \\fIDIR\\fR\n"
              "the folder\n"
              ".SS demo run\n"
              "Runs it.\n"
              ".PP\n"
              "Then stops.\n"
              ".TP\n"
              "\\fB\\-\\-port\\fR \\fIN\\fR\n"
              "the port (default: 8080)\n"
              ".SS Help and version\n"
              ".TP\n"
              "\\fB\\-h, \\-\\-help\\fR\n"
              "print this help and exit\n"
              ".TP\n"
              "\\fB\\-\\-version\\fR\n"
              "print the version and exit\n"
              ".SH SEE ALSO\n"
              "other(1)\n");
}

}  // namespace
}  // namespace tarnbrook
