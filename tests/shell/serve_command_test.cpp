// `tarnbrook serve`'s texts: the one line of a failed start and the printed
// URL list.
#include "shell/serve_command.h"

#include <gtest/gtest.h>

#include "platform/command_help.h"
#include "shell/address_list.h"
#include "shell/command_tables.h"

namespace tarnbrook {
namespace {

// Each row gives the start result, the texts of the port and folder boxes, and an optional offered
// free port, together with the one line expected back. Port "0" gets the range wording instead of
// "being used". No offer replaces "(free)" with the 1024–65535 wording. Started gives an empty
// line. In the folder "/srv/a\nb\r", each of \n and \r becomes a space, which is why two spaces
// stand before "is".
TEST(ServeFailureLineTest, OneLineNamesTheCauseAndTheOptionToUse) {
    const struct {
        StartResult result;
        const char* portBox;
        const char* folderBox;
        std::optional<std::uint16_t> offered;
        const char* line;
    } cases[] = {
        {StartResult::PortNeedsPrivileges, "80", "/srv/", 1024,
         "tarnbrook: Port number 80 needs privileges on Linux. Use --port 1024 (free)."},
        {StartResult::PortInUse, "8080", "/srv/", 8081,
         "tarnbrook: Port number 8080 is being used by other program. Use --port 8081 (free)."},
        {StartResult::PortInUse, "0", "/srv/", 1024,
         "tarnbrook: Port number 0 is not a port number: ports go from 1 to 65535. Use --port "
         "1024 (free)."},
        {StartResult::PortInUse, "8080", "/srv/", std::nullopt,
         "tarnbrook: Port number 8080 is being used by other program. Use --port with a free "
         "port from 1024 to 65535."},
        {StartResult::FolderMissing, "8080", "/srv/gone", std::nullopt,
         "tarnbrook: /srv/gone is not accessible. Use --root with a folder that exists."},
        // A folder name that holds a line break still gives one line.
        {StartResult::FolderMissing, "8080", "/srv/a\nb\r", std::nullopt,
         "tarnbrook: /srv/a b  is not accessible. Use --root with a folder that exists."},
        {StartResult::CannotListen, "8081", "/srv/", 8082,
         "tarnbrook: Can not start service. Use --port 8082 (free)."},
        {StartResult::Started, "8080", "/srv/", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        // The port and folder texts are printed with a failure to show which row failed.
        EXPECT_EQ(ServeFailureLine(c.result, c.portBox, c.folderBox, c.offered), c.line)
            << c.portBox << " " << c.folderBox;
    }
}

// Covers all twelve pairs of the four failure results and three port texts, including the invalid
// "0". Every line must stay on one line, contain no question mark and begin with the program's
// prefix.
TEST(ServeFailureLineTest, NeverAsksAQuestion) {
    for (const StartResult result : {StartResult::PortInUse, StartResult::PortNeedsPrivileges,
                                     StartResult::FolderMissing, StartResult::CannotListen}) {
        for (const char* port : {"80", "8080", "0"}) {
            const std::string line = ServeFailureLine(result, port, "/srv/", 1024);
            EXPECT_EQ(line.find('?'), std::string::npos) << line;
            EXPECT_EQ(line.find('\n'), std::string::npos) << line;
            EXPECT_TRUE(line.starts_with("tarnbrook: ")) << line;
        }
    }
}

// A slash is added after host:port. A mark in parentheses follows after two spaces. An entry
// without a mark only gains the slash.
TEST(ServeAddressLineTest, UrlWithItsClosingSlashThenTheMark) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://192.168.0.2:8080 (local URL)", "http://192.168.0.2:8080/  (local URL)"},
        {"http://localhost:8080 (this computer only)",
         "http://localhost:8080/  (this computer only)"},
        {"http://203.0.113.7", "http://203.0.113.7/"},
    };
    for (const auto& [entry, line] : cases) EXPECT_EQ(ServeAddressLine(entry), line) << entry;
}

// port is empty unless --port is given. A --port with nothing after it makes the parse fail with a
// named error.
TEST(ServeArgumentsTest, PortIsLeftToTheSettingsUnlessGiven) {
    std::string error;
    const auto none = ParseServeArguments({"--home", "/tmp/h"}, &error);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->port);
    const auto given = ParseServeArguments({"--port", "1024"}, &error);
    ASSERT_TRUE(given);
    EXPECT_EQ(given->port, "1024");
    EXPECT_FALSE(ParseServeArguments({"--port"}, &error));
    EXPECT_EQ(error, "missing value after --port");
}

// Placed first, --open-port does not take the following --port as its value. Placed last, it still
// parses with nothing after it.
TEST(ServeArgumentsTest, OpenPortIsAFlagAndOffUnlessGiven) {
    std::string error;
    EXPECT_FALSE(ParseServeArguments({"--port", "8080"}, &error)->openPort);
    const auto given = ParseServeArguments({"--open-port", "--port", "8080"}, &error);
    ASSERT_TRUE(given) << error;
    EXPECT_TRUE(given->openPort);
    EXPECT_EQ(given->port, "8080");
    // Last, it takes no value after it.
    const auto last = ParseServeArguments({"--port", "8080", "--open-port"}, &error);
    ASSERT_TRUE(last) << error;
    EXPECT_TRUE(last->openPort);
}

// The flag is tried off, first and last. port must still be "8080" each time, which shows the flag
// took no token from its neighbours.
TEST(ServeArgumentsTest, FollowOutsideLinksIsAFlagAndOffUnlessGiven) {
    const struct {
        std::vector<std::string> args;
        bool follow;
    } cases[] = {
        {{"--port", "8080"}, false},
        {{"--follow-outside-links", "--port", "8080"}, true},
        {{"--port", "8080", "--follow-outside-links"}, true},  // last, it takes no value
    };
    for (const auto& c : cases) {
        std::string error;
        const auto parsed = ParseServeArguments(c.args, &error);
        ASSERT_TRUE(parsed) << error;
        EXPECT_EQ(parsed->followOutsideLinks, c.follow) << c.args.front();
        EXPECT_EQ(parsed->port, "8080");
    }
}

// The word after --style is matched without regard to case. Empty, unknown and missing words are
// all refused.
TEST(ServeArgumentsTest, StyleIsClassicOrModernInAnyCase) {
    const struct {
        std::vector<std::string> args;
        std::optional<PageStyle> style;
        bool accepted;
    } cases[] = {
        {{"--port", "8080"}, std::nullopt, true},
        {{"--style", "modern"}, PageStyle::Modern, true},
        {{"--style", "Classic"}, PageStyle::Classic, true},
        {{"--style", "MODERN", "--port", "9000"}, PageStyle::Modern, true},
        {{"--style", "fancy"}, std::nullopt, false},
        {{"--style", ""}, std::nullopt, false},
        {{"--style"}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto parsed = ParseServeArguments(c.args, &error);
        // An assertion here stops the test at the first row whose acceptance is wrong, before
        // parsed could be dereferenced while empty.
        ASSERT_EQ(parsed.has_value(), c.accepted) << c.args.back();
        if (parsed) {
            EXPECT_EQ(parsed->style, c.style) << c.args.back();
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
    std::string error;
    ParseServeArguments({"--style", "fancy"}, &error);
    EXPECT_EQ(error, "--style takes classic or modern");
}

// Empty arguments parse with the flag off. The "=yes" form is refused, because the flag takes no
// value in any form.
TEST(ServeArgumentsTest, FollowingOutsideLinksIsAFlagAndOffUnlessGiven) {
    std::string error;
    EXPECT_FALSE(ParseServeArguments({}, &error)->followOutsideLinks);
    const auto given = ParseServeArguments({"--follow-outside-links", "--port", "9000"}, &error);
    ASSERT_TRUE(given) << error;
    EXPECT_TRUE(given->followOutsideLinks);
    EXPECT_FALSE(ParseServeArguments({"--follow-outside-links=yes"}, &error));
    EXPECT_EQ(error, "--follow-outside-links takes no value");
}

// Each row pairs arguments with a check on the parsed fields.
TEST(ServeArgumentsTest, EveryOptionOfTheTableIsTaken) {
    // A row added to the table without its field here would be dropped.
    const struct {
        std::vector<std::string> args;
        bool (*taken)(const ServeArguments&);
    } cases[] = {
        {{"--home", "/h"}, [](const ServeArguments& a) { return a.home == "/h"; }},
        {{"--port", "81"}, [](const ServeArguments& a) { return a.port == "81"; }},
        {{"--root", "/r"}, [](const ServeArguments& a) { return a.root == "/r"; }},
        {{"--pace", "0"}, [](const ServeArguments& a) { return a.pace == 0; }},
        {{"--style", "modern"},
         [](const ServeArguments& a) { return a.style == PageStyle::Modern; }},
        {{"--open-port"}, [](const ServeArguments& a) { return a.openPort; }},
        {{"--trusted-proxy", "127.0.0.1"},
         [](const ServeArguments& a) { return a.trustedProxy == "127.0.0.1"; }},
        {{"--upload-folder", "in"}, [](const ServeArguments& a) { return a.uploadFolder == "in"; }},
        {{"--follow-outside-links"}, [](const ServeArguments& a) { return a.followOutsideLinks; }},
        {{"--cert", "chain.pem", "--key", "key.pem"},
         [](const ServeArguments& a) {
             return a.certificateFile == "chain.pem" && a.keyFile == "key.pem";
         }},
    };
    std::vector<std::string> named;
    for (const auto& c : cases) {
        std::string error;
        const auto parsed = ParseServeArguments(c.args, &error);
        ASSERT_TRUE(parsed) << c.args.front() << ": " << error;
        EXPECT_TRUE(c.taken(*parsed)) << c.args.front();
        for (const std::string& arg : c.args) {
            // Only tokens that start with "--" count as option names. Values such as "/h" are
            // skipped, while the --cert row adds both --cert and --key.
            if (arg.starts_with("--")) named.push_back(arg);
        }
    }
    std::vector<std::string> table;
    for (const CommandOption& option : ServeCommand().options) table.emplace_back(option.name);
    // The vectors are compared in order and by count, so the rows here must list the table's
    // options in the table's order.
    EXPECT_EQ(named, table);
}

// Each kind of bad input has its own message, and each message names the option involved. --cert
// without --key, and --key without --cert, share one message.
TEST(ServeArgumentsTest, ProblemsNameTheOption) {
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--frob"}, "unknown option --frob"},
        {{"--root"}, "missing value after --root"},
        {{"--pace", "-1"}, "--pace takes a whole number from 0"},
        {{"--trusted-proxy", "proxy"}, "--trusted-proxy takes an IP address, such as 127.0.0.1"},
        {{"--cert", "chain.pem"},
         "--cert and --key go together: the certificate chain and its key"},
        {{"--key", "key.pem"}, "--cert and --key go together: the certificate chain and its key"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseServeArguments(c.args, &error)) << c.args.front();
        EXPECT_EQ(error, c.error);
    }
}

// Besides the listed fragments, every option name in a command's table must appear in its help
// text.
TEST(CommandTablesTest, EachFormsHelpNamesItsOptionsAndDefaults) {
    const struct {
        const CommandDescription* command;
        std::vector<const char*> words;
    } cases[] = {
        {&WindowCommand(), {"usage: tarnbrook [--home DIR]\n", "tarnbrook serve", "--version"}},
        {&ServeCommand(),
         {"usage: tarnbrook serve [--home DIR]", "(default: 6)", "else 8080)", "classic|modern",
          "--follow-outside-links", "-h, --help"}},
        {&PasswordCommand(), {"usage: tarnbrook password [--home DIR]", "standard input"}},
    };
    for (const auto& c : cases) {
        const std::string help = HelpText(*c.command);
        for (const char* word : c.words) EXPECT_NE(help.find(word), std::string::npos) << word;
        for (const CommandOption& option : c.command->options) {
            EXPECT_NE(help.find(option.name), std::string::npos) << option.name;
        }
    }
}

// The version passed in appears in the .TH line. The page writes option hyphens as \- as roff
// does, so the C++ literals double each backslash.
TEST(CommandTablesTest, TheManualPageHoldsEveryForm) {
    const std::string page = ManualPageText(TarnbrookManualPage("9.8.7"));
    for (const char* word : {".TH TARNBROOK 1 \"\" \"tarnbrook 9.8.7\"", ".SS tarnbrook serve\n",
                             ".SS tarnbrook password\n", "\\-\\-follow\\-outside\\-links",
                             ".SH SEE ALSO\ngullwatch(1)"}) {
        EXPECT_NE(page.find(word), std::string::npos) << word;
    }
}

}  // namespace
}  // namespace tarnbrook
